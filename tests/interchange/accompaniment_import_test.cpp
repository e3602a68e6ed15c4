#include "interchange/accompanimentimport.h"
#include "interchange/melodyconvert.h"
#include "interchange/musicxmlreader.h"
#include "interchange/smfaccompaniment.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace kelvitan {
namespace {

std::vector<int> allBut(const std::vector<int>& tracks, int melody) {
    std::vector<int> out;
    for (int t : tracks)
        if (t != melody)
            out.push_back(t);
    return out;
}

struct TrackEvents {
    std::vector<AccompanimentEvent> ons, others;
};

std::map<int, TrackEvents> byTrack(const Accompaniment& a) {
    std::map<int, TrackEvents> out;
    for (const AccompanimentEvent& e : a.events)
        (e.isNoteOn() ? out[e.track].ons : out[e.track].others).push_back(e);
    return out;
}

// Melody, chords, bass and drums as abc2midi writes them: a track per voice, the drums on
// channel 10, programs before the first notes, chords spread by a few ticks.
QByteArray fourTrackSong() {
    QTemporaryDir dir;
    QFile abc(dir.filePath("four.abc"));
    EXPECT_TRUE(abc.open(QIODevice::WriteOnly));
    abc.write("X:1\nT:Four\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
              "V:1 name=\"Melody\"\n%%MIDI program 0\nV:2 name=\"Chords\"\n%%MIDI program 4\n"
              "V:3 name=\"Bass\"\n%%MIDI program 33\nV:4 name=\"Drums\"\n%%MIDI channel 10\n"
              "[V:1] c d e f|g2 g2|a f c' a|g4|]\n"
              "[V:2] [CEG]2 [CEG]2|[B,DG]2 [B,DG]2|[CFA]2 [CFA]2|[B,DG]4|]\n"
              "[V:3] C,2 G,,2|G,,2 D,2|F,,2 C,2|G,,4|]\n"
              "[V:4] C,C,C,C,|C,C,C,C,|C,C,C,C,|C,C,C,C,|]\n");
    abc.close();
    QProcess p;
    p.start(QStandardPaths::findExecutable("abc2midi"),
            {dir.filePath("four.abc"), "-o", dir.filePath("four.mid")});
    EXPECT_TRUE(p.waitForFinished(60000));
    QFile mid(dir.filePath("four.mid"));
    return mid.open(QIODevice::ReadOnly) ? mid.readAll() : QByteArray();
}

TEST(AccompanimentImport, FourTrackMidiFileKeepsChordsBassAndDrumsOnTheirChannels) {
    ASSERT_FALSE(QStandardPaths::findExecutable("abc2midi").isEmpty())
        << "abc2midi (package abcmidi) is needed";
    const MelodyRead read = readSmf(fourTrackSong());
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    // The melody as the user picks it in the track dialog: the first voice, on channel 1.
    ASSERT_EQ(read.source.tracks.size(), 4u);
    const int melody = 0;
    ASSERT_EQ(read.source.tracks[0].channel, 0);
    const ScoreImport score = melodyToScore(read.source, melody);
    const std::vector<int> chosen = allBut(accompanimentCandidates(read.source, melody), melody);
    const AccompanimentImport imp =
        accompanimentFromSource(read.source, melody, chosen, score.startTick);
    const Accompaniment& a = imp.accompaniment;
    ASSERT_EQ(a.tracks.size(), 3u);
    EXPECT_EQ(a.soundingTracks(), 3);
    EXPECT_FALSE(imp.cut);

    struct Expect {
        int channel, program, notes, firstPitch, firstVelocity;
        long long spacing; // ticks between onsets of the first notes (chord notes aside)
    };
    const std::vector<Expect> expected = {
        {1, 4, 21, 60, 105, 960},  // three-note chords, half notes
        {2, 33, 7, 48, 105, 960},  // the bass, half notes
        {9, -1, 16, 48, 105, 480}, // the drums, quarters, no program
    };
    auto tracks = byTrack(a);
    for (std::size_t t = 0; t < expected.size(); ++t) {
        SCOPED_TRACE(t);
        const Expect& x = expected[t];
        const TrackEvents& ev = tracks[int(t)];
        EXPECT_EQ(a.tracks[t].channel, x.channel);
        ASSERT_EQ(ev.ons.size(), std::size_t(x.notes));
        for (const AccompanimentEvent& e : ev.ons)
            EXPECT_EQ(e.status, 0x90 | x.channel);
        EXPECT_EQ(ev.ons[0].data1, x.firstPitch);
        EXPECT_EQ(ev.ons[0].data2, x.firstVelocity);
        // On the score's beats: the first note on beat 0, the next a spacing later (within
        // the few ticks by which abc2midi spreads its notes).
        EXPECT_LE(ev.ons[0].tick, 12);
        const std::size_t step = x.channel == 1 ? 3 : 1;
        EXPECT_NEAR(double(ev.ons[step].tick - ev.ons[0].tick), double(x.spacing), 12.0);
        if (x.program >= 0) {
            ASSERT_FALSE(ev.others.empty());
            EXPECT_EQ(ev.others[0].status, 0xC0 | x.channel);
            EXPECT_EQ(ev.others[0].data1, x.program);
            EXPECT_LE(ev.others[0].tick, ev.ons[0].tick);
        }
        // Every note that starts ends.
        const auto offs = std::count_if(ev.others.begin(), ev.others.end(),
                                        [](const AccompanimentEvent& e) { return e.isNoteOff(); });
        EXPECT_EQ(offs, x.notes);
    }

    // The MIDI export writes them after the melody's track, on their channels, with their
    // programs; read back, the same notes stand on the same beats.
    const QByteArray exported = withAccompaniment(writeSmf(read.source), a);
    const MelodyRead again = readSmf(exported);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    ASSERT_EQ(again.source.tracks.size(), read.source.tracks.size() + 3);
    for (std::size_t t = 0; t < 3; ++t) {
        const MelodyTrack& back = again.source.tracks[read.source.tracks.size() + t];
        EXPECT_EQ(back.channel, expected[t].channel);
        EXPECT_EQ(back.program, expected[t].program);
        EXPECT_EQ(back.notes.size(), std::size_t(expected[t].notes));
        EXPECT_EQ(back.notes.front().onset, tracks[int(t)].ons.front().tick);
    }
}

TEST(AccompanimentImport, IntroductionLeftOutOfTheMelodyIsLeftOutOfTheAccompanimentToo) {
    // The bass plays two bars alone; the melody begins in bar 3, where beat 0 of the score is.
    MelodySource src;
    src.ticksPerQuarter = 96;
    MelodyTrack tune;
    tune.name = QStringLiteral("Melody");
    tune.origin = tune.channel = tune.program = 0;
    for (int i = 0; i < 4; ++i)
        tune.notes.push_back({768 + 96 * i, 96, 72 + i, {}, false, 100});
    MelodyTrack bass;
    bass.name = QStringLiteral("Bass");
    bass.origin = bass.channel = 1;
    bass.program = 33;
    for (int i = 0; i < 6; ++i)
        bass.notes.push_back({192 * i, 192, 40, {}, false, 80});
    bass.controls.push_back({0, 0xB1, 7, 90});
    src.tracks = {tune, bass};
    const ScoreImport score = melodyToScore(src, 0);
    EXPECT_EQ(score.startTick, 768);
    const Accompaniment a = accompanimentFromSource(src, 0, {1}, score.startTick).accompaniment;
    auto ev = byTrack(a)[0];
    ASSERT_EQ(ev.ons.size(), 2u);
    EXPECT_EQ(ev.ons[0].tick, 0);
    EXPECT_EQ(ev.ons[1].tick, 960);
    ASSERT_FALSE(ev.others.empty());
    EXPECT_EQ(ev.others[0].message(), 0x5A07B1u); // the volume still applies from beat 0
    EXPECT_EQ(ev.others[0].tick, 0);
}

TEST(AccompanimentImport, MusicXmlPianoScoreKeepsTheLeftHandOfTheMelodysPart) {
    const QByteArray xml =
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions>"
        "<staves>2</staves></attributes>"
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration>"
        "<voice>1</voice><staff>1</staff></note>"
        "<note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration>"
        "<voice>1</voice><staff>1</staff></note>"
        "<backup><duration>4</duration></backup>"
        "<note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration>"
        "<tie type=\"start\"/><voice>5</voice><staff>2</staff></note>"
        "<note><chord/><pitch><step>G</step><octave>3</octave></pitch><duration>4</duration>"
        "<voice>5</voice><staff>2</staff></note></measure>"
        "<measure number=\"2\">"
        "<note><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration>"
        "<voice>1</voice><staff>1</staff></note>"
        "<backup><duration>4</duration></backup>"
        "<note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration>"
        "<tie type=\"stop\"/><voice>5</voice><staff>2</staff></note></measure></part>"
        "</score-partwise>";
    const MusicXmlRead read = readMusicXml(xml);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    ASSERT_EQ(read.source.tracks.size(), 1u);
    EXPECT_EQ(read.source.tracks[0].notes.size(), 3u); // the right hand is the melody
    EXPECT_EQ(accompanimentCandidates(read.source, 0), std::vector<int>{0});
    const ScoreImport score = melodyToScore(read.source, 0);
    const Accompaniment a =
        accompanimentFromSource(read.source, 0, {0}, score.startTick).accompaniment;
    ASSERT_EQ(a.tracks.size(), 1u);
    EXPECT_EQ(a.tracks[0].name, QStringLiteral("Piano"));
    EXPECT_NE(a.tracks[0].channel, 0); // never the melody's channel
    std::vector<std::pair<long long, std::uint32_t>> got;
    for (const AccompanimentEvent& e : a.events)
        got.emplace_back(e.tick, e.message() & 0xFFFF);
    const std::uint32_t on = 0x90 | std::uint32_t(a.tracks[0].channel);
    const std::uint32_t off = 0x80 | std::uint32_t(a.tracks[0].channel);
    // The tied C3 sounds two bars as one note; the G3 one bar.
    const std::vector<std::pair<long long, std::uint32_t>> want = {
        {0, on | 48 << 8}, {0, on | 55 << 8}, {1920, off | 55 << 8}, {3840, off | 48 << 8}};
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace kelvitan
