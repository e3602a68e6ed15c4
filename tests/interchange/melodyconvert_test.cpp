/*
 * Builds small melodies in ticks, converts them with melodyToScore and compares the resulting
 * records, counts and attributes with expected values. Most tests go from a note list through
 * trackOf and sourceOf into the conversion, and recordsText turns the records into short words
 * such as "E04." for comparison. The lyrics test starts from MIDI file bytes instead and so runs
 * through readSmf first. Ticks are 480 to a quarter throughout, which makes a whole note 1920 and
 * a thirty-second 60. The last test leaves melodies aside and checks accidental flags against the
 * editor's own pitch functions.
 */
#include "editor/pitch.h"
#include "interchange/melodyconvert.h"
#include "interchange/smfreader.h"
#include "melodytext.h"
#include "smfbytes.h"
#include "sound/keylayout.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// 72 is "E", the middle C.
std::vector<N> run(int count, long long step, long long length, int pitch = 72,
                   long long from = 0) {
    std::vector<N> notes;
    // `step` is the distance between onsets and `length` the sounding time, so a step larger than
    // the length leaves a gap after each note: run(499, 960, 480) alternates quarter notes and
    // quarter silences.
    for (int i = 0; i < count; ++i)
        notes.push_back({from + i * step, length, pitch});
    return notes;
}

// An empty `end` stands for a file that does not say where the track stops, in which case no
// closing rests are expected.
ScoreImport importOf(const std::vector<N>& notes, std::optional<long long> end = {}) {
    MelodyTrack track = trackOf(notes);
    track.end = end;
    return melodyToScore(sourceOf({track}), 0);
}

} // namespace

// `fitted` counts lengths that could not be kept exactly. A note is measured up to the next onset,
// not by its sounding time: 360 ticks followed by an onset at 480 is an exact quarter and counts
// 0.
TEST(MelodyConvert, LengthsFitTheNearestValueWithTheErrorCarried) {
    struct Case {
        const char* name;
        std::vector<N> notes;
        QString records;
        int fitted;
        std::optional<long long> end = {}; // where the track ends, when the file says
    };
    // The error is carried by measuring from where the records have got to. Triplets of 160 become
    // 180 + 120 + 180 = 480; the third is exact, so 12 notes give 8 fitted. In the slow drift six
    // quarters reach 2880 while the seventh note ends at 3290; 410 remain, nearer to 360 than to
    // 480, hence "E08.". The long silence after the last note is cut to 480 + 960 + 3 * 1920 + 480
    // = 7680 ticks, four whole notes split at beats and bar lines.
    const std::vector<Case> cases = {
        {"quarters", run(3, 480, 480), "E04 E04 E04", 0},
        {"short notes keep their beat without rests",
         {{0, 360, 72}, {480, 400, 72}, {960, 480, 72}},
         "E04 E04 E04",
         0},
        {"every dotted value",
         {{0, 1440, 72}, {1440, 720, 72}, {2160, 360, 72}, {2520, 180, 72}, {2700, 90, 72}},
         "E02. E04. E08. E16. E32.",
         0},
        {"a gap of a quarter is a quarter rest", {{0, 480, 72}, {960, 480, 72}}, "E04 _04 E04", 0},
        {"a long gap becomes rests on the beat",
         {{0, 240, 72}, {240, 240, 72}, {1680, 480, 72}},
         "E08 E08 _04 _04 _08 E04",
         0},
        {"a sixteenth of silence goes to the note; an onset off the grid is fitted",
         {{0, 400, 72}, {520, 480, 72}},
         "E04 E04",
         2},
        {"a note past a whole and an eighth: a whole note and rests",
         {{0, 5760, 72}, {5760, 480, 72}},
         "E01 _01 _01 E04",
         1},
        // 160 ticks is a third of a quarter: each three sum to a quarter again.
        {"triplets come out as the nearest values and stay on the beat", run(12, 160, 160),
         "E16. E16 E16. E16. E16 E16. E16. E16 E16. E16. E16 E16.", 8},
        {"a slow drift is taken back", run(8, 470, 470), "E04 E04 E04 E04 E04 E04 E08. E04", 8},
        {"silence up to the track's end is closing rests",
         {{0, 480, 72}, {480, 480, 72}},
         "E04 E04 _02",
         0,
         1920},
        {"a track that ends at its last note adds nothing", run(3, 480, 480), "E04 E04 E04", 0,
         1440},
        {"a short last note keeps its beat up to the track's end", {{0, 400, 72}}, "E04", 0, 480},
        {"closing silence is fitted with the error carried, as between notes", run(2, 470, 470),
         "E04 E04 _02", 3, 1880},
        {"a long last note is still cut to a whole; the silence after it follows",
         {{0, 5760, 72}},
         "E01 _02",
         1,
         6720},
        {"ten bars of closing silence are cut to four whole notes of rests",
         {{0, 480, 72}},
         "E04 _04 _02 _01 _01 _01 _04",
         1,
         480 + 10 * 1920},
    };
    // Text and count are both compared, since a cut can leave plausible records: the note of 5760
    // ticks gives a whole note and two whole rests that fill its time exactly, and only `fitted`
    // shows that it was shortened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScoreImport s = importOf(c.notes, c.end);
        EXPECT_EQ(recordsText(s.notes), c.records);
        EXPECT_EQ(s.fitted, c.fitted);
    }
}

// An introduction loses its whole bars but keeps the part of a bar before the first note, so the
// melody stays on its beat: 4320 = 2 * 1920 + 480 leaves one quarter rest.
TEST(MelodyConvert, SilenceBeforeTheFirstNoteIsLeftOutOnlyAsAnIntroduction) {
    struct Case {
        const char* name;
        long long first;                // the melody's first onset
        std::optional<long long> other; // the first onset of another track
        QString records;
    };
    // The last case has 12000 ticks of silence, more than the 7680 of four whole notes, so it
    // counts as an introduction even with no other track.
    const std::vector<Case> cases = {
        {"a piece's own opening rests stay", 4320, {}, "_01 _01 _04 E04"},
        {"bars another track plays are an introduction: the bar's part stays", 4320, 0, "_04 E04"},
        {"another track starting with the melody is no introduction", 4320, 4320,
         "_01 _01 _04 E04"},
        {"more silence than a piece may close with is an introduction",
         6 * 1920 + 480,
         {},
         "_04 E04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MelodyTrack> tracks = {trackOf({{c.first, 480, 72}})};
        // Tests for presence, not value: an onset of 0 is the very case that makes an
        // introduction. The second track is never converted, as index 0 is passed below; it
        // matters through its first onset.
        if (c.other)
            tracks.push_back(trackOf(run(4, 480, 480, 48, *c.other), 1, 33));
        EXPECT_EQ(recordsText(melodyToScore(sourceOf(tracks), 0).notes), c.records);
    }
}

// The keys cover pitches 60 ("1") to 95 ("M"). One shift in octaves is chosen for the whole
// melody, and `folded` counts the notes moved on their own after it.
TEST(MelodyConvert, OneOctaveShiftForAllThenFolding) {
    struct Case {
        std::vector<int> pitches;
        int shift;
        int folded;
        QString keys;
    };
    // 48, 50, 52 go up one octave to 60, 62, 64. In the last case six of eight notes already fit,
    // so the shift stays 0 and just 55 and 100 fold, to 67 ("8") and 88 ("L").
    const std::vector<Case> cases = {
        {{60, 72, 95}, 0, 0, "1 E M"},
        {{48, 50, 52}, 1, 0, "1 3 5"},
        {{96, 100, 107}, -1, 0, "G L M"},
        {{36, 40, 43}, 2, 0, "1 5 8"},
        // Most notes already fit: the two outside fold in on their own.
        {{55, 60, 67, 72, 79, 84, 91, 100}, 0, 2, "8 1 8 E P G C L"},
    };
    for (const Case& c : cases) {
        std::vector<N> notes;
        for (std::size_t i = 0; i < c.pitches.size(); ++i)
            notes.push_back({static_cast<long long>(i) * 480, 480, c.pitches[i]});
        const ScoreImport s = importOf(notes);
        EXPECT_EQ(s.octaveShift, c.shift);
        EXPECT_EQ(s.folded, c.folded);
        QStringList keys;
        for (const FumenData& r : s.notes)
            keys << r.onpu();
        EXPECT_EQ(keys.join(u' '), c.keys);
    }
}

TEST(MelodyConvert, TheMelodyIsNeitherDrumsNorBassNorChords) {
    std::vector<N> drums = run(400, 60, 30, 36);
    std::vector<N> bass = run(200, 120, 120, 40);
    std::vector<N> pad;
    for (int i = 0; i < 100; ++i)
        for (int p : {60, 64, 67})
            pad.push_back({i * 240LL, 240, p});
    // The tune has the fewest notes of the four, 120 against 400 drums, 200 bass and 300 pad
    // notes, so a choice by count would fail.
    std::vector<N> tune = run(120, 200, 200, 76);
    const MelodySource plain = sourceOf(
        {trackOf(drums, 9), trackOf(bass, 1, 33), trackOf(pad, 2, 89), trackOf(tune, 3, 0)});
    // Drums are no candidates at all, while bass and chords remain candidates that merely lose;
    // this is what lets a file with only chords still give a melody.
    EXPECT_EQ(melodyCandidates(plain), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(chooseMelodyTrack(plain), 3);

    // A low line without a bass program is still a bass.
    const MelodySource lowLine = sourceOf({trackOf(run(300, 120, 120, 38), 1), trackOf(tune, 3)});
    // Both tracks have program -1, so only the pitch of 38 can tell the bass, which has 300 notes
    // against 120.
    EXPECT_EQ(chooseMelodyTrack(lowLine), 1);

    // A name that reads like the melody wins over note counts.
    for (const char* name : {"Melody", "Lead Vocal", "SOLO", "Right hand", "メロディー", "歌"}) {
        SCOPED_TRACE(name);
        const MelodySource named =
            sourceOf({trackOf(tune, 3), trackOf(run(20, 480, 480, 70), 4, 0, QString(name))});
        // The named track is lower and has 20 notes against 120, so nothing but its name can make
        // it win.
        EXPECT_EQ(chooseMelodyTrack(named), 1);
    }

    // Not from inside a word.
    const MelodySource bright =
        sourceOf({trackOf(tune, 3), trackOf(run(20, 480, 480, 70), 4, 0, "Bright Piano")});
    // "Bright" contains "right", which counts as a sign of the melody in "Right hand" when it
    // stands as a word.
    EXPECT_EQ(chooseMelodyTrack(bright), 0);

    // Only chords: the one with most notes. Only drums: nothing.
    const std::vector<N> fewChords(pad.begin(), pad.begin() + 30);
    EXPECT_EQ(chooseMelodyTrack(sourceOf({trackOf(fewChords, 0), trackOf(pad, 2)})), 1);
    EXPECT_EQ(chooseMelodyTrack(sourceOf({trackOf(drums, 9)})), -1);
    // The -1 that chooseMelodyTrack returns for no melody may be passed straight on and gives an
    // empty score.
    EXPECT_EQ(melodyToScore(sourceOf({trackOf(drums, 9)}), -1).notes.size(), 0u);
}

TEST(MelodyConvert, ChordsBecomeTheirTopNoteAndOverlapsEndAtTheNextOnset) {
    const ScoreImport s = importOf({{0, 960, 60},
                                    {0, 960, 67},
                                    {4, 960, 64}, // struck a little late: still the same chord
                                    {480, 480, 62},
                                    {480, 480, 65}});
    EXPECT_EQ(recordsText(s.notes), "804 604"); // G, then F; the first held over is cut
    // The notes left out are 60 and 64 under 67, and 62 under 65.
    EXPECT_EQ(s.chordNotes, 3);
}

// A word goes to the note it is close to in time, so that slightly early or late events still
// land. The one at 700 lies 220 ticks after one onset and 260 before the next, and is dropped.
TEST(MelodyConvert, WordsGoToTheirNotesInCodePage932AndUtf8) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QString&)> encode;
        bool wordsTrack; // the words in a track of their own, as karaoke files have them
    };
    const std::vector<Case> cases = {
        {"code page 932 in the melody's track", cp932, false},
        {"UTF-8 in the melody's track", [](const QString& s) { return s.toUtf8(); }, false},
        {"code page 932 in a words track", cp932, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<At> notes;
        for (quint32 i = 0; i < 3; ++i) {
            // Pitches 72, 74 and 76 give the keys E, T and U. Each note ends on the tick where the
            // next begins.
            notes.push_back({i * 480, raw({0x90, 72 + 2 * int(i), 100})});
            notes.push_back({i * 480 + 480, raw({0x80, 72 + 2 * int(i), 0})});
        }
        const std::vector<At> words = {
            {0, lyricEvent(c.encode("さ"))},   // on the first note
            {470, lyricEvent(c.encode("く"))}, // 10 ticks early
            {700, lyricEvent(c.encode("x"))},  // between notes: none is near
            {960, lyricEvent(c.encode("ら"))}, // on the third note...
            {965, lyricEvent(c.encode("ー"))}, // ...and joined to it
        };
        std::vector<At> both = notes;
        both.insert(both.end(), words.begin(), words.end());
        // With a words track the file is format 1 and the words come before the notes, so the
        // melody has to be found with chooseMelodyTrack below instead of being taken as the first
        // track.
        const QByteArray bytes = c.wordsTrack
                                     ? header(1, 2, 480) + track(timeline(words) + endOfTrack()) +
                                           track(timeline(notes) + endOfTrack())
                                     : header(0, 1, 480) + track(timeline(both) + endOfTrack());
        const MelodyRead r = readSmf(bytes);
        // Stops here on a failed read, as the steps below need a source to work on.
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const ScoreImport s = melodyToScore(r.source, chooseMelodyTrack(r.source));
        EXPECT_EQ(recordsText(s.notes), "E04[さ] T04[く] U04[らー]");
    }
}

// Rests use up the limit as notes do: withRests has just 501 notes but goes past 1000 records.
// Exactly 1000 is still within the limit.
TEST(MelodyConvert, TheFirstThousandRecordsAreKept) {
    struct Case {
        std::vector<N> notes;
        std::size_t records;
        bool over;
    };
    std::vector<N> withRests = run(499, 960, 480); // each note with a quarter rest after it
    withRests.push_back({499 * 960LL, 480, 72});   // the 999th record, then a half's silence
    withRests.push_back({500 * 960LL + 480, 480, 72});
    const std::vector<Case> cases = {
        {run(1000, 480, 480), 1000, false},
        {run(1001, 480, 480), 1000, true},
        {withRests, 1000, true},
    };
    for (const Case& c : cases) {
        const ScoreImport s = importOf(c.notes);
        EXPECT_EQ(s.notes.size(), c.records);
        EXPECT_EQ(s.overLimit, c.over);
        // The summary must mention the cut when records were dropped and stay silent otherwise.
        EXPECT_EQ(importSummary(s).contains(QStringLiteral("１０００音符で切りました")), c.over);
    }
}

TEST(MelodyConvert, TempoAndKeySignatureSetTheScore) {
    struct Case {
        std::optional<double> bpm;
        std::optional<int> fifths;
        int base;
        QString keysig;
        int index;
    };
    // baseDuration comes out as 240000 / bpm, a whole note in milliseconds: 100 gives 2400. It is
    // held to a range, so 20 gives 7200 rather than 12000 and 1e9 gives 1. Without a tempo 120 is
    // assumed. Signatures reach four sharps or flats; beyond that the score gets none.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 2000, "", 0},
        {66.6666666667, 2, 3600, "S2", 2},
        {100, -3, 2400, "F3", 7},
        {20, 4, 7200, "S4", 4},
        {1e9, -4, 1, "F4", 8},
        {120, 5, 2000, "", 0},
        {120, -6, 2000, "", 0},
    };
    for (const Case& c : cases) {
        MelodySource src = sourceOf({trackOf(run(1, 480, 480))});
        src.tempoBpm = c.bpm;
        src.keyFifths = c.fifths;
        const ScoreImport s = melodyToScore(src, 0);
        EXPECT_EQ(s.attrs.baseDuration, c.base);
        EXPECT_EQ(s.attrs.keysig, c.keysig);
        EXPECT_EQ(s.keysigIndex, c.index);
    }
}

TEST(MelodyConvert, AccidentalFlagsLoadBackAsTheSameKey) {
    const auto& keys = keyLayout();
    for (const KeySignature& sig : keySignatures())
        for (int k = 0; k < kSpaceKeyIndex; ++k)
            for (bool flat : {false, true}) {
                const QString key(QLatin1Char(keys[static_cast<std::size_t>(k)].pitch));
                // Goes from the key to its place on the staff under this flag and back again; the
                // flag is right if the same key returns.
                auto loadsBack = [&](const QString& flag) {
                    return pitchForItem(onkaiindex(key, flag, sig.code), sig.code, flag) == key;
                };
                // Some keys cannot be written under some signatures with any of the three flags.
                // For those the comparison below expects failure, so accidentalFor must find a
                // flag exactly where one exists.
                const bool possible = loadsBack({}) || loadsBack("1") || loadsBack("2");
                SCOPED_TRACE((sig.code + u' ' + key).toStdString());
                EXPECT_EQ(loadsBack(accidentalFor(k, sig.code, flat)), possible);
            }
    struct Case {
        int key;
        QString keysig;
        bool writtenFlat;
        QString flag;
    };
    // The round trip accepts either spelling where both work, so these rows fix which is
    // preferred: key 6 is a sharp by default, but a flat when the sheet wrote it so or the
    // signature has flats.
    const std::vector<Case> cases = {
        {6, "", false, "1"},                           // F sharp
        {6, "", true, "2"},                            // G flat, as the sheet wrote it
        {6, "S1", false, ""},                          // the signature's F sharp
        {6, "F1", false, "2"},                         // G flat under flats
        {5, "S1", false, "2"},                         // F natural: the flag that cancels the sharp
        {10, "F1", false, ""},                         // the signature's B flat
        {11, "F1", false, "2"}, {35, "F1", false, ""}, // top B under flats: no choice gives it
    };
    for (const Case& c : cases)
        EXPECT_EQ(accidentalFor(c.key, c.keysig, c.writtenFlat), c.flag)
            << c.key << ' ' << c.keysig.toStdString();
}
