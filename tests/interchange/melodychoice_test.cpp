// Which track or part of an imported file is taken as the melody, and how each is named.
#include "interchange/melodychoice.h"
#include "melodytext.h"

#include <gtest/gtest.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// A line of single notes, a quarter each, going up and down around `pitch`.
std::vector<N> line(int count, int pitch, long long from = 0) {
    std::vector<N> notes;
    // The offsets 0, 1, 2, -2 repeat every four notes, so pitch 72 gives 72, 73, 74, 70, 72 and so
    // on. Onsets and lengths are both 480 ticks, so each note ends where the next starts and the
    // line stays free of overlaps.
    for (int i = 0; i < count; ++i)
        notes.push_back({from + i * 480LL, 480, pitch + (i % 4 == 3 ? -2 : i % 4)});
    return notes;
}

// Strummed chords: the strings a few ticks apart, as a guitar track plays them.
std::vector<N> chords(int count, int root) {
    std::vector<N> notes;
    // Later strings are shortened by as much as they start late, so the three end together on the
    // next beat: 0 + 480, 8 + 472, 16 + 464. `count` is a number of chords: chords(64, 55) holds
    // 192 notes.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            notes.push_back({i * 480LL + 8 * k, 480 - 8 * k, root + (k == 0 ? 0 : k == 1 ? 4 : 7)});
    return notes;
}

struct Part {
    const char* name;
    std::vector<N> notes;
    bool bassClef = false;
    int program = -1;
    bool drums = false;
};

MelodySource score(const std::vector<Part>& parts) {
    std::vector<MelodyTrack> tracks;
    for (const Part& p : parts) {
        MelodyTrack t = trackOf(p.notes, -1, p.program, QString::fromUtf8(p.name));
        t.bassClef = p.bassClef;
        // Has to be copied by hand: trackOf sets drums for channel 9 alone, and parts are built
        // with channel -1.
        t.drums = p.drums;
        tracks.push_back(std::move(t));
    }
    MelodySource s = sourceOf(std::move(tracks));
    s.scoreParts = true;
    return s;
}

// A format-0 file: every channel under the file's one track name.
MelodySource formatZero(std::vector<MelodyTrack> channels) {
    for (MelodyTrack& t : channels)
        t.name = QStringLiteral("Song");
    MelodySource s = sourceOf(std::move(channels));
    // Must follow sourceOf, which numbers the origins 0, 1, 2 by position and would overwrite a
    // value set earlier.
    for (MelodyTrack& t : s.tracks)
        t.origin = 0;
    return s;
}

} // namespace

// `melody` is an index into the source's tracks, not a channel: in the first case the answer 2 is
// the track on channel 0.
TEST(MelodyChoice, AMidiFilesMelodyIsTheHighestSingleLineOfAMelodicInstrument) {
    struct Case {
        const char* name;
        MelodySource source;
        int melody;
    };
    // In each case a simpler rule would go wrong. By note count the first case would give the
    // chords (192 notes) instead of the tune (32); by height alone the fill at 90 would beat the
    // line at 72, though it has 10 notes against 100. The pad matches the tune in count and rhythm
    // and lies an octave higher, so its program has to count against it.
    const std::vector<Case> cases = {
        {"format 0: guitar chords, bass, melody and drums",
         formatZero({trackOf(chords(64, 55), 1, 25), trackOf(line(32, 40), 2, 33),
                     trackOf(line(32, 72), 0, 0), trackOf(line(64, 36), 9, 0)}),
         2},
        {"a harmony line with more notes under the tune",
         sourceOf({trackOf(line(80, 64), 1, 0), trackOf(line(40, 76), 0, 73)}), 1},
        {"a short high fill is no tune",
         sourceOf({trackOf(line(100, 72), 0, 0), trackOf(line(10, 90), 1, 9)}), 0},
        {"a held pad above the tune is no tune",
         sourceOf({trackOf(line(60, 84), 1, 89), trackOf(line(60, 72), 0, 0)}), 1},
        {"a name shared by every channel tells nothing",
         sourceOf({trackOf(line(60, 60), 0, 0, "Melody"), trackOf(line(60, 72), 1, 0, "Melody")}),
         1},
        {"only chords: the one with most notes",
         sourceOf({trackOf(chords(10, 60), 0, 0), trackOf(chords(30, 55), 1, 0)}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseMelodyTrack(c.source), c.melody);
    }
}

// Order decides here where the MIDI cases go by height. Among P1 to P4 the first part wins with 20
// notes around 67, although P2 is higher and has 80.
TEST(MelodyChoice, AScoresMelodyIsItsFirstPartUnlessThatIsABassOrNamedOtherwise) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        int melody;
    };
    const std::vector<Case> cases = {
        {"a string fugue: the first violin, though the second has more notes",
         {{"Violin I", line(60, 76)},
          {"Violin II", line(120, 72)},
          {"Viola", line(100, 62)},
          {"Violoncello", line(100, 48), true}},
         0},
        {"a brass quartet: the first trumpet, though the tuba has more notes",
         {{"Trumpet in B♭ 1", line(40, 74)},
          {"Trumpet in B♭ 2", line(40, 70)},
          {"Horn in F", line(40, 62)},
          {"Tuba", line(160, 50), true}},
         0},
        {"parts without telling names: the first",
         {{"P1", line(20, 67)}, {"P2", line(80, 72)}, {"P3", line(80, 60)}, {"P4", line(80, 50)}},
         0},
        {"a part named as the tune wins over the first",
         {{"Piano", line(100, 72)}, {"Voice", line(40, 69)}},
         1},
        {"歌 in Japanese", {{"ピアノ", line(100, 72)}, {"歌", line(40, 69)}}, 1},
        {"a first part in the bass clef: the leading instrument after it",
         {{"Contrabass", line(40, 40), true}, {"Piano", line(80, 70)}, {"Flute", line(40, 79)}},
         2},
        {"a first part with the lowest line: the next one",
         {{"Part A", line(40, 52)}, {"Part B", line(40, 70)}, {"Part C", line(40, 60)}},
         1},
        {"a first part of drums is no candidate",
         {{"Drum Set", line(40, 40), false, -1, true}, {"Guitar", line(40, 64)}},
         1},
        {"only basses: the first", {{"Tuba", line(20, 40), true}, {"Bass", line(20, 36), true}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseMelodyTrack(score(c.parts)), c.melody);
    }
}

// Labels count channels from 1 while tracks store them from 0. The third channel has program -1,
// so its label stops after the number.
TEST(MelodyChoice, TracksAreNamedByChannelAndInstrumentWhereTheirNameIsShared) {
    const MelodySource zero = formatZero(
        {trackOf(line(4, 72), 0, 0), trackOf(line(4, 60), 1, 25), trackOf(line(4, 60), 2)});
    EXPECT_EQ(trackLabel(zero, 0), "チャンネル 1・ピアノ");
    EXPECT_EQ(trackLabel(zero, 1), "チャンネル 2・ギター");
    EXPECT_EQ(trackLabel(zero, 2), "チャンネル 3");
    // Three tracks exist, so index 3 is past the end and must give an empty label.
    EXPECT_EQ(trackLabel(zero, 3), "");

    const MelodySource own =
        sourceOf({trackOf(line(4, 72), 0, 0, "Melody"), trackOf(line(4, 60), 1, 0)});
    EXPECT_EQ(trackLabel(own, 0), "Melody");
    EXPECT_EQ(trackLabel(own, 1), "チャンネル 2・ピアノ");

    // Parts have no channel to fall back on: the name comes first, then the instrument, and with
    // neither the label is empty.
    MelodySource parts = score({{"Flute", line(4, 72)}, {"", line(4, 60)}, {"", line(4, 60)}});
    parts.tracks[1].instrument = QStringLiteral("Oboe");
    EXPECT_EQ(trackLabel(parts, 0), "Flute");
    EXPECT_EQ(trackLabel(parts, 1), "Oboe");
    EXPECT_EQ(trackLabel(parts, 2), "");
}
