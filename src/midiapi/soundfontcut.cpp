/*
 * Builds a smaller SoundFont from one program's presets without copying the sample data. read()
 * checks the RIFF layout and loads the record lists; cut() goes from presets to instruments to
 * samples, copying what is reached and renumbering indices by first use; readCut() then serves the
 * result as one continuous file, partly from the original and partly from memory. Each level has
 * to be finished before the next, since it decides which records the next one needs.
 */
#include "soundfontcut.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvitan {

namespace {

// Record sizes of the preset section's lists, in the order the file has them.
constexpr std::size_t kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
// Generators that point into another list.
constexpr std::uint16_t kInstrumentGen = 41, kSampleGen = 53;
// Sample types whose link names the other half of a stereo pair.
constexpr std::uint16_t kLinkedTypes = 0x2 | 0x4 | 0x8;
// A preset section larger than this is no SoundFont's: it is not read into memory.
constexpr std::uint64_t kMaxPresetSection = 256u << 20;

// Assembled byte by byte as little-endian, so the host's byte order and alignment do not matter.
// The caller keeps at + 1 inside the list.
std::uint16_t u16(const std::string& list, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(list.data()) + at;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void set16(std::string& record, std::size_t at, std::uint16_t v) {
    record[at] = static_cast<char>(v & 0xFF);
    record[at + 1] = static_cast<char>(v >> 8);
}

std::size_t count(const std::string& list, std::size_t recordSize) {
    return list.size() / recordSize;
}

std::string record(const std::string& list, std::size_t recordSize, std::size_t i) {
    return list.substr(i * recordSize, recordSize);
}

// Maps indices of one list onto a cut's list, in order of first use.
struct Renumbering {
    std::vector<std::size_t> order;   // original indices, in the cut's order
    std::vector<std::uint32_t> index; // original index -> cut index + 1, 0: not in the cut

    explicit Renumbering(std::size_t size) : index(size, 0) {}
    // Gives the index in the cut, adding the record on first use. Taking 7, 3 and 7 again yields
    // 0, 1 and 0, and leaves order as {7, 3}. The original index has to be below index.size().
    std::uint16_t take(std::size_t original) {
        if (index[original] == 0) {
            order.push_back(original);
            index[original] = static_cast<std::uint32_t>(order.size());
        }
        return static_cast<std::uint16_t>(index[original] - 1);
    }
};

// The zones of one preset or instrument: bags [first, last) of its bag list and
// their generators and modulators, copied onto the cut's lists. A generator
// that points into `targets` (instruments or samples) is renumbered. False when
// a record points outside its list.
struct ZoneLists {
    const std::string& bags;
    const std::string& mods;
    const std::string& gens;
    std::uint16_t pointerGen;
    std::string outBags, outMods, outGens;

    // A bag holds only where its zone starts; the next bag's starts are where it ends. With
    // generator starts 0, 3 and 5, zone 0 has generators 0 to 2 and zone 1 has 3 and 4. On false
    // the output lists may be partly extended, so the caller has to drop them.
    bool copy(std::size_t first, std::size_t last, Renumbering& targets) {
        // read() refuses empty lists, so there is at least the terminal record and the subtraction
        // cannot wrap.
        const std::size_t bagCount = count(bags, kBag) - 1; // the terminal bag ends the last zone
        if (first > last || last > bagCount)
            return false;
        for (std::size_t b = first; b < last; ++b) {
            const std::size_t g0 = u16(bags, b * kBag), m0 = u16(bags, b * kBag + 2);
            const std::size_t g1 = u16(bags, (b + 1) * kBag), m1 = u16(bags, (b + 1) * kBag + 2);
            if (g0 > g1 || g1 > count(gens, kGen) - 1 || m0 > m1 || m1 > count(mods, kMod) - 1)
                return false;
            // The bag that follows stores these totals as 16-bit starts, so neither list may grow
            // past 65535 records.
            if (outGens.size() / kGen + (g1 - g0) > 0xFFFF ||
                outMods.size() / kMod + (m1 - m0) > 0xFFFF)
                return false;
            // Both starts are written before the zone's own records are appended, while the output
            // sizes still say where the zone begins.
            put16(outBags, static_cast<std::uint16_t>(outGens.size() / kGen));
            put16(outBags, static_cast<std::uint16_t>(outMods.size() / kMod));
            outMods.append(mods, m0 * kMod, (m1 - m0) * kMod);
            for (std::size_t g = g0; g < g1; ++g) {
                std::string gen = record(gens, kGen, g);
                if (u16(gen, 0) == pointerGen) {
                    const std::size_t target = u16(gen, 2);
                    // targets was sized without the terminal record, so a generator pointing at
                    // that record is refused too.
                    if (target >= targets.index.size())
                        return false;
                    set16(gen, 2, targets.take(target));
                }
                outGens += gen;
            }
        }
        return true;
    }
    // The terminal records, copied from the original's.
    void finish() {
        // This last bag holds the final totals and so closes the last zone. It must come after
        // every copy(), and before the terminal records below, which would otherwise be counted.
        put16(outBags, static_cast<std::uint16_t>(outGens.size() / kGen));
        put16(outBags, static_cast<std::uint16_t>(outMods.size() / kMod));
        outMods.append(mods, mods.size() - kMod, kMod);
        outGens.append(gens, gens.size() - kGen, kGen);
    }
};

// The id has to be four characters long. No pad byte is needed, because all the record sizes used
// here are even and so are the bodies built from them.
void putChunk(std::string& out, const char* id, const std::string& body) {
    out.append(id, 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
}

} // namespace

std::optional<SoundFontCut> SoundFontCut::read(std::uint64_t fileSize, const ReadAt& readAt) {
    char head[12];
    // A RIFF size leaves out its own eight-byte header: a file of 1000 bytes has to say 992. The
    // field has 32 bits, which bounds the file size accepted here.
    if (fileSize < sizeof head || fileSize > std::numeric_limits<std::uint32_t>::max() ||
        !readAt(0, head, sizeof head))
        return std::nullopt;
    // FluidSynth refuses a file whose RIFF size is not the file's: so does the cut.
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0 ||
        std::uint64_t(u32(head + 4)) + 8 != fileSize)
        return std::nullopt;

    std::optional<std::uint64_t> samplesEnd, presetsAt;
    std::uint64_t presetsSize = 0;
    for (std::uint64_t at = 12; at + 8 <= fileSize;) {
        char chunk[12];
        if (!readAt(at, chunk, 8))
            return std::nullopt;
        const std::uint64_t size = u32(chunk + 4);
        // The loop condition keeps at + 8 within the file, so this subtraction cannot wrap, and a
        // chunk that claims to run past the end is caught.
        if (size > fileSize - at - 8)
            return std::nullopt;
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            if (!readAt(at + 8, chunk + 8, 4))
                return std::nullopt;
            if (std::memcmp(chunk + 8, "sdta", 4) == 0)
                samplesEnd = at + 8 + size;
            else if (std::memcmp(chunk + 8, "pdta", 4) == 0 && !presetsAt) {
                // The first pdta counts, while each sdta moves samplesEnd on. Samples that follow
                // the presets therefore fail the order check after the loop.
                presetsAt = at;
                presetsSize = size - 4;
            }
        }
        // No pad byte after an odd size: FluidSynth reads none, and files rely on it.
        at += 8 + size;
    }
    if (!samplesEnd || !presetsAt || *samplesEnd > *presetsAt || presetsSize > kMaxPresetSection)
        return std::nullopt;

    std::string section(presetsSize, '\0');
    // The twelve bytes skipped are the LIST id, its size and the pdta type, which is also why
    // presetsSize is four less than the chunk's size.
    if (!readAt(*presetsAt + 12, section.data(), section.size()))
        return std::nullopt;
    SoundFontCut cut;
    // The kept part stops just before the LIST header, since cut() writes a header of its own.
    // Chunks that follow the preset section do not reach the cut.
    cut.kept_ = *presetsAt;
    struct List {
        const char* id;
        std::size_t recordSize;
        std::string* into;
    };
    const std::array<List, 9> lists{{{"phdr", kPhdr, &cut.phdr_},
                                     {"pbag", kBag, &cut.pbag_},
                                     {"pmod", kMod, &cut.pmod_},
                                     {"pgen", kGen, &cut.pgen_},
                                     {"inst", kInst, &cut.inst_},
                                     {"ibag", kBag, &cut.ibag_},
                                     {"imod", kMod, &cut.imod_},
                                     {"igen", kGen, &cut.igen_},
                                     {"shdr", kShdr, &cut.shdr_}}};
    std::size_t at = 0;
    // The nine lists must follow one another in exactly this order; a missing or swapped one ends
    // the reading.
    for (const List& list : lists) {
        if (section.size() - at < 8 || std::memcmp(section.data() + at, list.id, 4) != 0)
            return std::nullopt;
        const std::uint64_t size = u32(section.data() + at + 4);
        // Refusing an empty list guarantees a terminal record in each, and the count - 1 used by
        // cut() and ZoneLists rests on that.
        if (size > section.size() - at - 8 || size == 0 || size % list.recordSize != 0)
            return std::nullopt;
        list.into->assign(section, at + 8, size);
        at += 8 + size;
    }
    // Every index in a list is 16 bits wide: longer lists are not SoundFont 2.
    for (const List& list : lists)
        if (list.into->size() / list.recordSize > 0x10000)
            return std::nullopt;
    return cut;
}

// The loop stops short of the terminal record, which is no preset. In a preset record the program
// is at byte 20, the bank at 22 and the first bag at 24.
bool SoundFontCut::hasProgram(int program) const {
    for (std::size_t i = 0; i + 1 < count(phdr_, kPhdr); ++i)
        if (u16(phdr_, i * kPhdr + 20) == program)
            return true;
    return false;
}

bool SoundFontCut::hasPreset(int bank, int program) const {
    for (std::size_t i = 0; i + 1 < count(phdr_, kPhdr); ++i)
        if (u16(phdr_, i * kPhdr + 20) == program && u16(phdr_, i * kPhdr + 22) == bank)
            return true;
    return false;
}

// Finds the first such preset in the file's order. The pair has the bank first, although the
// record stores the program first.
std::optional<std::pair<int, int>> SoundFontCut::presetOutside(int program) const {
    for (std::size_t i = 0; i + 1 < count(phdr_, kPhdr); ++i)
        if (u16(phdr_, i * kPhdr + 20) != program)
            return std::pair<int, int>(u16(phdr_, i * kPhdr + 22), u16(phdr_, i * kPhdr + 20));
    return std::nullopt;
}

// A program that no preset has does not fail: the result then holds nothing but terminal records,
// so hasProgram() is the way to tell.
std::optional<CutFile> SoundFontCut::cut(int program) const {
    const std::size_t presets = count(phdr_, kPhdr) - 1; // the last record ends the list
    const std::size_t instruments = count(inst_, kInst) - 1;
    const std::size_t samples = count(shdr_, kShdr) - 1;

    Renumbering usedInstruments(instruments);
    ZoneLists presetZones{pbag_, pmod_, pgen_, kInstrumentGen, {}, {}, {}};
    std::string phdr;
    for (std::size_t i = 0; i < presets; ++i) {
        if (u16(phdr_, i * kPhdr + 20) != program)
            continue;
        std::string header = record(phdr_, kPhdr, i);
        // Taken before copy() adds this preset's bags. Two presets of three and two zones get 0
        // and 3, and the terminal record gets 5.
        set16(header, 24, static_cast<std::uint16_t>(presetZones.outBags.size() / kBag));
        // The end comes from the next record in the original, whatever its program. For the last
        // preset that is the terminal record.
        if (!presetZones.copy(u16(phdr_, i * kPhdr + 24), u16(phdr_, (i + 1) * kPhdr + 24),
                              usedInstruments))
            return std::nullopt;
        phdr += header;
    }
    std::string end = record(phdr_, kPhdr, presets);
    set16(end, 24, static_cast<std::uint16_t>(presetZones.outBags.size() / kBag));
    phdr += end;
    presetZones.finish();

    Renumbering usedSamples(samples);
    ZoneLists instrumentZones{ibag_, imod_, igen_, kSampleGen, {}, {}, {}};
    std::string inst;
    for (std::size_t k = 0; k < usedInstruments.order.size(); ++k) {
        // Going by order of first use puts each instrument at the very index that take() gave to
        // the preset generators. The list no longer grows here, as instrument zones add only
        // samples.
        const std::size_t i = usedInstruments.order[k];
        std::string header = record(inst_, kInst, i);
        set16(header, 20, static_cast<std::uint16_t>(instrumentZones.outBags.size() / kBag));
        if (!instrumentZones.copy(u16(inst_, i * kInst + 20), u16(inst_, (i + 1) * kInst + 20),
                                  usedSamples))
            return std::nullopt;
        inst += header;
    }
    end = record(inst_, kInst, instruments);
    set16(end, 20, static_cast<std::uint16_t>(instrumentZones.outBags.size() / kBag));
    inst += end;
    instrumentZones.finish();

    // The other half of a stereo sample comes along, linked as in the original.
    for (std::size_t k = 0; k < usedSamples.order.size(); ++k) {
        // take() may append to order during this loop, so it is walked by position and the added
        // halves are checked for links as well. Two samples that link to each other end it, since
        // the second take() finds its target already there.
        const std::size_t s = usedSamples.order[k];
        if (u16(shdr_, s * kShdr + 44) & kLinkedTypes) {
            const std::size_t link = u16(shdr_, s * kShdr + 42);
            if (link >= samples)
                return std::nullopt;
            usedSamples.take(link);
        }
    }
    std::string shdr;
    for (std::size_t s : usedSamples.order) {
        std::string header = record(shdr_, kShdr, s);
        // The loop above took the sample behind each such link, so its index entry is not 0 and
        // subtracting 1 gives its place in the cut.
        if (u16(header, 44) & kLinkedTypes)
            set16(header, 42, static_cast<std::uint16_t>(usedSamples.index[u16(header, 42)] - 1));
        shdr += header;
    }
    shdr += record(shdr_, kShdr, samples);

    std::string body = "pdta";
    putChunk(body, "phdr", phdr);
    putChunk(body, "pbag", presetZones.outBags);
    putChunk(body, "pmod", presetZones.outMods);
    putChunk(body, "pgen", presetZones.outGens);
    putChunk(body, "inst", inst);
    putChunk(body, "ibag", instrumentZones.outBags);
    putChunk(body, "imod", instrumentZones.outMods);
    putChunk(body, "igen", instrumentZones.outGens);
    putChunk(body, "shdr", shdr);
    CutFile file;
    file.kept = kept_;
    putChunk(file.presetSection, "LIST", body);
    // The patched RIFF size has to fit 32 bits. The kept part is at least the twelve-byte RIFF
    // header, so subtracting 8 cannot wrap.
    if (file.size() - 8 > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return file;
}

// Splits a request where the source changes. Twenty bytes from offset 2 come as 2 from the
// original, 4 from the patched size and 14 from the original again, if the kept part reaches that
// far. When the original cannot be read, the buffer may already be partly filled.
bool SoundFontCut::readCut(const CutFile& cut, const ReadAt& original, std::uint64_t offset,
                           char* into, std::size_t size) {
    // Tested in two steps because offset + size could overflow.
    if (offset > cut.size() || size > cut.size() - offset)
        return false;
    std::string riffSize;
    put32(riffSize, static_cast<std::uint32_t>(cut.size() - 8));
    while (size > 0) {
        std::size_t n = 0;
        // The kept part is at least twelve bytes long, so this branch never takes over the size
        // field at bytes 4 to 7.
        if (offset >= cut.kept) {
            n = size;
            std::memcpy(into, cut.presetSection.data() + (offset - cut.kept), n);
        } else if (offset >= 4 && offset < 8) {
            n = std::min<std::size_t>(size, 8 - offset);
            std::memcpy(into, riffSize.data() + (offset - 4), n);
        } else {
            const std::uint64_t pieceEnd = offset < 4 ? 4 : cut.kept;
            n = static_cast<std::size_t>(std::min<std::uint64_t>(size, pieceEnd - offset));
            if (!original(offset, into, n))
                return false;
        }
        offset += n;
        into += n;
        size -= n;
    }
    return true;
}

} // namespace kelvitan
