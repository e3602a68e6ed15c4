/*
 * Builds tiny SoundFont files in memory and turns such files into text lines that a test can
 * compare. Presets, instruments and samples refer to each other by their position in plain
 * vectors. Writing flattens them into record lists where a record stores only the start of its
 * items and the next record's start ends them, which is why each list needs a terminal record.
 * Reading follows the same chain, from preset through bags and generators to instruments and
 * samples.
 */
#pragma once

// Small SoundFont 2 files for tests, written record by record, and a reading of
// one back as text with every index resolved to a name.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvitan::testing {

struct SfZone {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> gens; // (operator, amount)
    int mods = 0;                                              // modulators, all alike
};
struct SfPreset {
    std::string name;
    int bank = 0;
    int program = 0;
    std::vector<SfZone> zones; // generator 41: an instrument's index
};
struct SfInstrument {
    std::string name;
    std::vector<SfZone> zones; // generator 53: a sample's index
};
struct SfSample {
    std::string name;
    std::uint16_t type = 1; // 1 mono, 2 right, 4 left
    // Index into the samples; the description shows it only when type has bit 2 or 4 set.
    std::uint16_t link = 0;
};

constexpr std::uint16_t kGenInstrument = 41, kGenSample = 53, kGenAttenuation = 48,
                        kGenKeyRange = 43;

// The format wants a zone's key range first and its instrument index last, so the order of the
// pairs matters. 0x7F00 holds the low key 0 in its low byte and the high key 127 in its high byte:
// the whole keyboard.
inline SfZone instrumentZone(std::uint16_t instrument) {
    return {{{kGenKeyRange, 0x7F00}, {kGenInstrument, instrument}}, 1};
}
inline SfZone sampleZone(std::uint16_t sample) {
    return {{{kGenKeyRange, 0x7F00}, {kGenSample, sample}}, 0};
}

// What to spoil in the file written.
struct SfFaults {
    // Added to the size field in the RIFF header alone; the bytes that follow stay as they are.
    int riffSizeDelta = 0;
    bool presetsBeforeSamples = false;
    bool noSampleHeaders = false;
    bool oddBagList = false;     // a preset bag list of 6 bytes
    bool decreasingBags = false; // the third preset's bags start before the second's
};

struct SoundFontBuilder {
    std::vector<SfPreset> presets;
    std::vector<SfInstrument> instruments;
    std::vector<SfSample> samples;
    int points = 2000; // each sample: a looped sine, then 46 zero points

    // Low byte first, as RIFF requires: 0x0502 is written as 02 05. Bits above the sixteenth are
    // dropped.
    static void put16(std::string& s, std::uint32_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    }
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    }
    // Cutting at 19 characters leaves at least one zero byte to end the 20-byte field.
    static void name20(std::string& s, const std::string& name) {
        std::string n = name.substr(0, 19);
        n.resize(20, '\0');
        s += n;
    }
    // RIFF aligns chunks to two bytes and no pad byte is added here, so a body must have an even
    // length. The record sizes and the padded INFO texts keep to that.
    static std::string chunk(const char* id, const std::string& body) {
        std::string s(id, 4);
        put32(s, std::uint32_t(body.size()));
        return s + body;
    }
    static std::string list(const char* type, const std::string& body) {
        return chunk("LIST", std::string(type, 4) + body);
    }

    std::string write(const SfFaults& faults = {}) const {
        // The lengths are passed because these texts contain zero bytes, at which a plain
        // conversion from a literal would stop.
        std::string info = chunk("ifil", std::string("\x02\0\x01\0", 4)) +
                           chunk("isng", std::string("EMU8000\0", 8)) +
                           chunk("INAM", std::string("Test\0\0", 6));
        std::string smpl;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The factor i + 1 gives each sample its own pitch, so tests can tell them apart: the
            // first repeats about every 100 points, near 440 Hz at 44100, the second twice as
            // fast.
            for (int p = 0; p < points; ++p)
                put16(smpl, std::uint16_t(std::int16_t(8000 * std::sin(p * 0.0627 * (i + 1)))));
            smpl.append(46 * 2, '\0');
        }
        std::string sdta = list("sdta", chunk("smpl", smpl));

        std::string phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
        // A zone's bag is written before its own generators and modulators, so the current list
        // lengths are its start indices. Two zones from instrumentZone give the bags (0, 0) and
        // (2, 1), and the terminal bag then reads (4, 2).
        auto zones = [](const std::vector<SfZone>& zs, std::string& bag, std::string& mod,
                        std::string& gen) {
            for (const SfZone& z : zs) {
                put16(bag, std::uint32_t(gen.size() / 4));
                put16(bag, std::uint32_t(mod.size() / 10));
                for (int m = 0; m < z.mods; ++m) {
                    put16(mod, 0x0502); // velocity, to attenuation
                    put16(mod, kGenAttenuation);
                    put16(mod, 100);
                    put16(mod, 0);
                    put16(mod, 0);
                }
                for (auto [op, amount] : z.gens) {
                    put16(gen, op);
                    put16(gen, amount);
                }
            }
        };
        std::size_t presetBags = 0;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            name20(phdr, presets[i].name);
            put16(phdr, std::uint32_t(presets[i].program));
            put16(phdr, std::uint32_t(presets[i].bank));
            // Takes effect only with three presets or more. With one zone each, the starts become
            // 0, 1, 0 and the terminal 3, as presetBags itself goes on counting correctly.
            const bool spoil = faults.decreasingBags && i == 2;
            put16(phdr, std::uint32_t(spoil ? 0 : presetBags));
            put32(phdr, 0);
            put32(phdr, 0);
            put32(phdr, 0);
            zones(presets[i].zones, pbag, pmod, pgen);
            presetBags += presets[i].zones.size();
        }
        // The terminal preset's bag index is the total number of zones, which ends the last real
        // preset. Its 12 zero bytes complete the 38-byte record.
        name20(phdr, "EOP");
        put16(phdr, 0);
        put16(phdr, 0);
        put16(phdr, std::uint32_t(presetBags));
        phdr.append(12, '\0');
        put16(pbag, std::uint32_t(pgen.size() / 4));
        put16(pbag, std::uint32_t(pmod.size() / 10));
        // Two bytes more, and the list's length is no longer a multiple of the 4-byte record.
        if (faults.oddBagList)
            pbag.append(2, '\0');
        // These empty terminal records must follow the terminal bag: added sooner, they would be
        // counted into the last zone.
        pmod.append(10, '\0');
        pgen.append(4, '\0');
        std::size_t instrumentBags = 0;
        for (const SfInstrument& in : instruments) {
            name20(inst, in.name);
            put16(inst, std::uint32_t(instrumentBags));
            zones(in.zones, ibag, imod, igen);
            instrumentBags += in.zones.size();
        }
        name20(inst, "EOI");
        put16(inst, std::uint32_t(instrumentBags));
        put16(ibag, std::uint32_t(igen.size() / 4));
        put16(ibag, std::uint32_t(imod.size() / 10));
        imod.append(10, '\0');
        igen.append(4, '\0');
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Positions count points, not bytes, across all samples. With 2000 points the second
            // sample starts at 2046, ends at 4046 and loops from 2146 to 3946.
            const std::uint32_t start = std::uint32_t(i * (points + 46));
            name20(shdr, samples[i].name);
            put32(shdr, start);
            put32(shdr, start + points);
            put32(shdr, start + std::uint32_t(points / 20));
            put32(shdr, start + std::uint32_t(points - points / 20));
            put32(shdr, 44100);
            shdr.push_back(char(60));
            shdr.push_back(0);
            put16(shdr, samples[i].link);
            put16(shdr, samples[i].type);
        }
        name20(shdr, "EOS");
        shdr.append(26, '\0');

        std::string body = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) +
                           chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                           chunk("imod", imod) + chunk("igen", igen);
        if (!faults.noSampleHeaders)
            body += chunk("shdr", shdr);
        const std::string pdta = list("pdta", body);
        const std::string lists =
            list("INFO", info) + (faults.presetsBeforeSamples ? pdta + sdta : sdta + pdta);
        std::string file = "RIFF";
        // The RIFF size counts what comes after it: the four bytes of the form type and all the
        // lists.
        put32(file, std::uint32_t(4 + lists.size() + faults.riffSizeDelta));
        return file + "sfbk" + lists;
    }
};

// A file's presets, one line each, in its order: "name bank:program", then each
// zone's instrument (or "global"), and each instrument zone's sample with the
// sample it is linked to. Indices outside their lists read as "?".
inline std::vector<std::string> describeSoundFont(const std::string& file) {
    std::map<std::string, std::string> lists;
    const std::size_t pdta = file.find("pdta");
    if (pdta == std::string::npos)
        return {};
    // Reads past the end give 0, so a short or absent list yields zero indices.
    auto u16 = [&](const std::string& s, std::size_t at) {
        return at + 2 <= s.size() ? unsigned((unsigned char)s[at] | (unsigned char)s[at + 1] << 8)
                                  : 0u;
    };
    auto u32 = [&](const std::string& s, std::size_t at) {
        return u16(s, at) | u16(s, at + 2) << 16;
    };
    // Stops when no full chunk header is left. If the sample list comes after the presets, it is
    // merely stored under "LIST", which nobody looks up.
    for (std::size_t at = pdta + 4; at + 8 <= file.size();) {
        const std::size_t size = u32(file, at + 4);
        lists[file.substr(at, 4)] = file.substr(at + 8, size);
        at += 8 + size;
    }
    auto name = [](const std::string& list, std::size_t size, std::size_t i) {
        if ((i + 1) * size > list.size())
            return std::string("?");
        // A name that fills all 20 bytes has no zero to end it, hence the limit.
        return std::string(list.c_str() + i * size, strnlen(list.c_str() + i * size, 20));
    };
    auto zoneTargets = [&](const std::string& bags, const std::string& gens, std::size_t b0,
                           std::size_t b1, unsigned op) {
        std::vector<long> targets; // -1: a zone without one
        // A zone's generators run up to the start in the next bag. With starts 0 and 2, generators
        // 0 and 1 are searched; if several match, the last one counts.
        for (std::size_t b = b0; b < b1; ++b) {
            long target = -1;
            for (unsigned g = u16(bags, b * 4); g < u16(bags, b * 4 + 4); ++g)
                if (u16(gens, g * 4) == op)
                    target = long(u16(gens, g * 4 + 2));
            targets.push_back(target);
        }
        return targets;
    };
    std::vector<std::string> out;
    // Looking up an absent list creates an empty one, so its names read "?". The references
    // outlast later insertions because a std::map does not move its elements.
    const std::string& phdr = lists["phdr"];
    const std::string& inst = lists["inst"];
    const std::string& shdr = lists["shdr"];
    // Record i + 1 must exist too, since it ends preset i; this also leaves out the terminal
    // record. Two presets make 114 bytes, so i stops after 1.
    for (std::size_t i = 0; (i + 2) * 38 <= phdr.size(); ++i) {
        std::string line = name(phdr, 38, i) + " " + std::to_string(u16(phdr, i * 38 + 22)) + ":" +
                           std::to_string(u16(phdr, i * 38 + 20));
        for (long in : zoneTargets(lists["pbag"], lists["pgen"], u16(phdr, i * 38 + 24),
                                   u16(phdr, (i + 1) * 38 + 24), kGenInstrument)) {
            if (in < 0) {
                line += " [global]";
                continue;
            }
            line += " [" + name(inst, 22, std::size_t(in)) + ":";
            for (long s : zoneTargets(lists["ibag"], lists["igen"], u16(inst, in * 22 + 20),
                                      u16(inst, (in + 1) * 22 + 20), kGenSample)) {
                line += " " + name(shdr, 46, std::size_t(s));
                // Right and left samples show their partner: a left "reedL" linked to "reedR"
                // reads "reedL>reedR".
                if (u16(shdr, s * 46 + 44) & 6)
                    line += ">" + name(shdr, 46, u16(shdr, s * 46 + 42));
            }
            line += "]";
        }
        out.push_back(line);
    }
    return out;
}

} // namespace kelvitan::testing
