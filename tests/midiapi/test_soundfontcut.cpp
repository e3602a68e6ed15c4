#include "midiapi/soundfontbuilder.h"
#include "midiapi/soundfontcut.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kelvitan {
namespace {

using namespace kelvitan::testing;

SoundFontCut::ReadAt readerOf(const std::string& file) {
    return [&file](std::uint64_t at, char* into, std::size_t size) {
        if (at > file.size() || size > file.size() - at)
            return false;
        std::memcpy(into, file.data() + at, size);
        return true;
    };
}

std::optional<SoundFontCut> readCutOf(const std::string& file) {
    return SoundFontCut::read(file.size(), readerOf(file));
}

std::string bytesOf(const CutFile& cut, const std::string& original) {
    std::string bytes(cut.size(), '\0');
    EXPECT_TRUE(SoundFontCut::readCut(cut, readerOf(original), 0, bytes.data(), bytes.size()));
    return bytes;
}

// Two programs in two banks each, sharing an instrument, with a stereo pair of
// which the preset uses only the left half, and a drum kit.
SoundFontBuilder generalMidiLike() {
    SoundFontBuilder b;
    b.samples = {
        {"piano", 1, 0}, {"reedL", 4, 2}, {"reedR", 2, 1}, {"kick", 1, 0}, {"snare", 1, 0}};
    b.instruments = {{"Grand", {sampleZone(0)}},
                     {"Reed", {sampleZone(1)}},
                     {"Drums", {sampleZone(3), sampleZone(4)}}};
    b.presets = {
        {"Piano", 0, 0, {instrumentZone(0)}},
        {"Organ", 0, 20, {{{{kGenAttenuation, 10}}, 1}, instrumentZone(1), instrumentZone(0)}},
        {"Kit", 128, 0, {instrumentZone(2)}},
        {"Organ2", 8, 20, {instrumentZone(1)}}};
    return b;
}

std::vector<std::string> linesOfProgram(const std::vector<std::string>& lines, int program) {
    std::vector<std::string> out;
    const std::string ending = ":" + std::to_string(program);
    for (const std::string& line : lines) {
        const std::string head = line.substr(0, line.find(" ["));
        if (head.size() >= ending.size() &&
            head.compare(head.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(line);
    }
    return out;
}

// A cut holds the presets of its program in every bank, in the file's order,
// with their zones, instruments and samples (the other half of a stereo sample
// too) renumbered onto its own lists: read back, it names the same things.
TEST(SoundFontCut, HoldsOneProgramsPresetsWithWhatTheyUse) {
    const std::string file = generalMidiLike().write();
    const std::vector<std::string> whole = describeSoundFont(file);
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_EQ(whole[1], "Organ 0:20 [global] [Reed: reedL>reedR] [Grand: piano]");
    const std::optional<SoundFontCut> cut = readCutOf(file);
    ASSERT_TRUE(cut);
    for (int program : {0, 20}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(cut->hasProgram(program));
        const std::optional<CutFile> part = cut->cut(program);
        ASSERT_TRUE(part);
        const std::string bytes = bytesOf(*part, file);
        EXPECT_EQ(describeSoundFont(bytes), linesOfProgram(whole, program));
        EXPECT_EQ(linesOfProgram(whole, program).size(), 2u);
        // The stereo pair's right half comes along, linked back to its left.
        if (program == 20) {
            EXPECT_NE(bytes.find(std::string("reedR\0", 6), part->kept), std::string::npos);
        }
    }
    EXPECT_FALSE(cut->hasProgram(5));
    EXPECT_EQ(cut->presetOutside(20), (std::pair<int, int>(0, 0)));
}

// The cut file is the original up to its preset section, the RIFF size made its
// own; read in any pieces it is the same, and it cuts again to itself.
TEST(SoundFontCut, TheCutFileIsTheOriginalWithAPresetSectionOfItsOwn) {
    const std::string file = generalMidiLike().write();
    const std::optional<CutFile> part = readCutOf(file)->cut(20);
    ASSERT_TRUE(part);
    const std::string bytes = bytesOf(*part, file);
    ASSERT_EQ(bytes.size(), part->kept + part->presetSection.size());
    EXPECT_EQ(bytes.compare(0, 4, file, 0, 4), 0);
    const std::uint32_t riff =
        std::uint32_t((unsigned char)bytes[4]) | std::uint32_t((unsigned char)bytes[5]) << 8 |
        std::uint32_t((unsigned char)bytes[6]) << 16 | std::uint32_t((unsigned char)bytes[7]) << 24;
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(bytes.compare(8, part->kept - 8, file, 8, part->kept - 8), 0)
        << "samples as they stand";
    for (std::size_t piece : {1u, 3u, 7u, 4096u}) {
        std::string pieces;
        for (std::uint64_t at = 0; at < bytes.size(); at += piece) {
            std::string p(std::min<std::uint64_t>(piece, bytes.size() - at), '\0');
            ASSERT_TRUE(SoundFontCut::readCut(*part, readerOf(file), at, p.data(), p.size()));
            pieces += p;
        }
        EXPECT_EQ(pieces, bytes) << piece;
    }
    char byte = 0;
    EXPECT_FALSE(SoundFontCut::readCut(*part, readerOf(file), bytes.size(), &byte, 1));
    const std::optional<SoundFontCut> again = readCutOf(bytes);
    ASSERT_TRUE(again);
    const std::optional<CutFile> twice = again->cut(20);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->presetSection, part->presetSection);
    EXPECT_FALSE(again->presetOutside(20));
}

// What a cut cannot take is left to FluidSynth whole: a file laid out otherwise,
// lists that do not hold together, and presets pointing outside their lists
// (those of other programs still cut).
TEST(SoundFontCut, RefusesWhatDoesNotHoldTogether) {
    struct Case {
        const char* what;
        SfFaults faults;
        bool readable;
    };
    const Case layouts[] = {
        {"a RIFF size that is not the file's", {2, false, false, false, false}, false},
        {"presets before the samples", {0, true, false, false, false}, false},
        {"no sample headers", {0, false, true, false, false}, false},
        {"a bag list of odd records", {0, false, false, true, false}, false},
        {"the file as written", {}, true},
    };
    for (const Case& c : layouts)
        EXPECT_EQ(bool(readCutOf(generalMidiLike().write(c.faults))), c.readable) << c.what;

    std::string file = generalMidiLike().write();
    EXPECT_FALSE(readCutOf(file.substr(0, file.size() - 10))) << "cut short";
    EXPECT_FALSE(readCutOf(file.substr(0, 11))) << "no header";
    EXPECT_FALSE(SoundFontCut::read(file.size() + 100, readerOf(file))) << "unreadable bytes";

    SoundFontBuilder badInstrument = generalMidiLike();
    badInstrument.presets[1].zones[1] = instrumentZone(9);
    SoundFontBuilder badLink = generalMidiLike();
    badLink.samples[1].link = 40;
    SoundFontBuilder badSample = generalMidiLike();
    badSample.instruments[1].zones[0] = sampleZone(77);
    for (const SoundFontBuilder* b : {&badInstrument, &badLink, &badSample}) {
        file = b->write();
        const std::optional<SoundFontCut> cut = readCutOf(file);
        ASSERT_TRUE(cut);
        EXPECT_FALSE(cut->cut(20));
        EXPECT_TRUE(cut->cut(0));
    }
    file = generalMidiLike().write({0, false, false, false, true});
    const std::optional<SoundFontCut> cut = readCutOf(file);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->cut(20)) << "bags that run backwards";
}

} // namespace
} // namespace kelvitan
