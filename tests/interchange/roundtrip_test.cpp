/*
 * Takes melodies through the MIDI writer and reader and checks that the score survives. The path
 * out is scoreToMelody, then writeSmf; the path back is readSmf, chooseMelodyTrack and
 * melodyToScore. Some tests send records out and back in, one has mido read an exported file, so
 * that writer and reader can't merely agree with each other, and others import files made by
 * abc2midi and mido. The helpers build the sample score, run the outside programs and turn results
 * into forms that can be compared.
 */
#include "interchange/melodyconvert.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"
#include "melodytext.h"
#include "smfbytes.h"
#include "sound/keylayout.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// When the program could not be started, exitCode is -1 and out holds the reason, so one check of
// the exit code covers that too. Otherwise out is standard output followed by standard error.
struct ProgramRun {
    int exitCode;
    QString out;
};

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, QStringLiteral("could not start ") + program};
    p.write(input);
    // Closing the channel gives the child an end of input; a program that reads standard input to
    // its end would otherwise go on waiting until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The score of every length, dot, rest and kind of key, under a key signature, ending in
// rests: the flags are those the editor writes for each key under it.
// With OPENINGBAR, the score opens with a whole bar of rest as well.
Score sampleScore(const QString& keysig, bool openingBar = false) {
    Score score;
    // KEY is an index into keyLayout(), in semitones from MIDI note 60: key 0 is exported as 60
    // and key 35 as 95. The dot is stored as the text "1" or as empty, and the accidental depends
    // on the key signature as well as on the key.
    auto note = [&](int key, const char* longcode, bool dot, const QString& lyric) {
        const QString pitch(QLatin1Char(keyLayout()[static_cast<std::size_t>(key)].pitch));
        return FumenData(pitch, QLatin1String(longcode), dot ? QStringLiteral("1") : QString(),
                         accidentalFor(key, keysig), lyric);
    };
    auto rest = [](const char* longcode) {
        return FumenData(QStringLiteral(" "), QLatin1String(longcode), {}, {}, {});
    };
    // The order of the rests matters, since the import has to return the same records and not
    // merely the same silence. At 480 ticks a quarter, the first eighth rest and eighth note end
    // at tick 480; the quarter, half and whole rests then end at 960, 1920 and 3840. The closing
    // silence of 2400 ticks has to come back as a whole and then a quarter.
    const std::vector<FumenData> records = {
        rest("08"),
        note(0, "08", false, "は"),
        rest("04"),
        rest("02"),
        rest("01"),
        note(1, "08", false, "る"),
        rest("08"),
        note(35, "01", false, "が"),
        note(6, "02", true, "き"),
        note(10, "02", false, "た"),
        note(13, "04", true, "Spring"),
        note(22, "04", false, {}),
        note(27, "08", true, "ド"),
        note(30, "08", false, "レ"),
        note(18, "16", true, {}),
        note(3, "16", false, "ミ"),
        note(8, "32", true, {}),
        note(20, "32", false, "終"),
        rest("01"),
        rest("04"),
    };
    // Slots of the score count from 1. Without the opening bar, records[0] goes into slot 1; with
    // it, slot 1 holds the rest, records[0] goes into slot 2 and the count becomes 21 instead of
    // 20.
    const std::size_t from = openingBar ? 1 : 0;
    if (openingBar)
        score.fumen.set(1, rest("01"));
    for (std::size_t i = 0; i < records.size(); ++i)
        score.fumen.set(static_cast<int>(from + i) + 1, records[i]);
    score.onpusu = static_cast<int>(from + records.size());
    return score;
}

std::vector<FumenData> recordsOf(const Score& score) {
    std::vector<FumenData> out;
    for (int i = 1; i <= score.onpusu; ++i)
        out.push_back(score.fumen.at(i));
    return out;
}

} // namespace

TEST(MidiRoundTrip, ExportThenImportGivesTheSameScore) {
    // No signature, two sharps and three flats: the signature changes the accidentals written into
    // the records, and these must come back as well.
    for (const QString keysig : {"", "S2", "F3"}) {
        SCOPED_TRACE(keysig.toStdString());
        const Score score = sampleScore(keysig, true);
        const ScoreFileAttributes attrs{keysig, 3600, QStringLiteral("さくら")};
        const QByteArray bytes = writeSmf(scoreToMelody(score, attrs, 3));
        const MelodyRead back = readSmf(bytes);
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        // The exporter puts the tempo in a first track without notes, and such a track is no
        // candidate, so the melody is candidate 0 though it is the second chunk. The assertion
        // also guards the fixed index below.
        const int chosen = chooseMelodyTrack(back.source);
        ASSERT_EQ(chosen, 0);
        EXPECT_EQ(back.source.tracks[0].program, 3);
        const ScoreImport s = melodyToScore(back.source, chosen);
        EXPECT_EQ(recordsText(s.notes), recordsText(recordsOf(score)));
        EXPECT_EQ(s.notes, recordsOf(score));
        EXPECT_EQ(s.attrs.keysig, keysig);
        EXPECT_EQ(s.attrs.baseDuration, 3600);
        EXPECT_EQ(s.attrs.title, "さくら");
        EXPECT_EQ(importSummary(s), QString());
    }
}

TEST(MidiRoundTrip, MidoReadsTheExportedNotesAndWords) {
    const Score score = sampleScore({});
    const QByteArray bytes =
        writeSmf(scoreToMelody(score, {QString(), 2000, QStringLiteral("うた")}, 24));
    QTemporaryDir dir;
    const QString path = dir.filePath("out.mid");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // mido gives each event's time as a delta, so the script adds them up and prints absolute
    // ticks. mido decodes texts as Latin-1; encoding them back gives the file's own bytes, which
    // are then read as UTF-8. A note-on at velocity 0 counts as an end, so either way of ending a
    // note is accepted.
    const char* script = R"(
import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
for i, t in enumerate(m.tracks):
    tick = 0
    for e in t:
        tick += e.time
        if e.type == 'set_tempo': print(i, tick, 'tempo', e.tempo)
        if e.type == 'track_name': print(i, tick, 'name', e.name.encode('latin1').decode('utf-8'))
        if e.type == 'program_change': print(i, tick, 'program', e.channel, e.program)
        if e.type == 'note_on' and e.velocity > 0: print(i, tick, 'on', e.channel, e.note, e.velocity)
        if e.type == 'note_off' or (e.type == 'note_on' and e.velocity == 0): print(i, tick, 'off', e.note)
        if e.type == 'lyrics': print(i, tick, 'lyric', e.text.encode('latin1').decode('utf-8'))
        if e.type == 'end_of_track': print(i, tick, 'end')
)";
    const ProgramRun r = runProgram(KELVITAN_PYTHON, {"-c", script, path});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The tempo of a whole note of 2000 ms; the first note after the eighth rest (240 ticks),
    // the next after the rests of a quarter, a half and a whole (3360 ticks); both tracks end
    // after the closing rests of a whole and a quarter (2400 ticks).
    const QString expected = "1 480 2\n"
                             "0 0 name うた\n0 0 tempo 500000\n0 13290 end\n"
                             "1 0 name うた\n1 0 program 0 24\n"
                             "1 240 lyric は\n1 240 on 0 60 121\n1 480 off 60\n"
                             "1 3840 lyric る\n1 3840 on 0 61 121\n1 4080 off 61\n"
                             "1 4320 lyric が\n1 4320 on 0 95 121\n1 6240 off 95\n"
                             "1 6240 lyric き\n1 6240 on 0 66 121\n1 7680 off 66\n"
                             "1 7680 lyric た\n1 7680 on 0 70 121\n1 8640 off 70\n"
                             "1 8640 lyric Spring\n1 8640 on 0 73 121\n1 9360 off 73\n"
                             "1 9360 on 0 82 121\n1 9840 off 82\n"
                             "1 9840 lyric ド\n1 9840 on 0 87 121\n1 10200 off 87\n"
                             "1 10200 lyric レ\n1 10200 on 0 90 121\n1 10440 off 90\n"
                             "1 10440 on 0 78 121\n1 10620 off 78\n"
                             "1 10620 lyric ミ\n1 10620 on 0 63 121\n1 10740 off 63\n"
                             "1 10740 on 0 68 121\n1 10830 off 68\n"
                             "1 10830 lyric 終\n1 10830 on 0 80 121\n1 10890 off 80\n"
                             "1 13290 end\n";
    // The whole output is compared, in order: at one tick the end of the old note comes first,
    // then the word, then the new note. Since standard error is part of the text, a warning from
    // Python fails the test too.
    EXPECT_EQ(r.out.toStdString(), expected.toStdString());
}

TEST(MidiFromOtherPrograms, Abc2midiTuneImportsWithItsPitchesAndLengths) {
    const QString abc2midi = QStandardPaths::findExecutable("abc2midi");
    ASSERT_FALSE(abc2midi.isEmpty()) << "abc2midi (package abcmidi) is needed";
    QTemporaryDir dir;
    QFile abc(dir.filePath("kaeru.abc"));
    ASSERT_TRUE(abc.open(QIODevice::WriteOnly));
    // With L:1/4 a bare letter is a quarter, G2 a half and G/2 an eighth. Q:1/4=100 gives 600 ms a
    // quarter, hence the base duration of 2400 below, and K:G makes f an F sharp and gives S1.
    abc.write("X:1\nT:Kaeru\nM:4/4\nL:1/4\nQ:1/4=100\nK:G\n"
              "G A B c|B A G2|B c d e|d c B2|G/2A/2B/2c/2 d3/2 e/2|f g3|]\n");
    abc.close();
    const ProgramRun r =
        runProgram(abc2midi, {dir.filePath("kaeru.abc"), "-o", dir.filePath("k.mid")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const MelodyRead read = readSmf(readAll(dir.filePath("k.mid")));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const ScoreImport s = melodyToScore(read.source, chooseMelodyTrack(read.source));
    // Each record is a pitch character, a two-digit length and a dot where there is one. G A B c
    // gives 804 004 W04 E04; d3/2 is a quarter and a half of it, so a dotted quarter on T, and g3
    // is a dotted half on P.
    EXPECT_EQ(recordsText(s.notes), "804 004 W04 E04 W04 004 802 W04 E04 T04 U04 T04 E04 W02 "
                                    "808 008 W08 E08 T04. U08 O04 P02.");
    EXPECT_EQ(s.attrs.keysig, "S1");
    EXPECT_EQ(s.attrs.baseDuration, 2400);
    EXPECT_EQ(s.attrs.title, "Kaeru");
}

TEST(MidiFromOtherPrograms, MidoFileWithLyricEventsImportsWithItsWords) {
    struct Case {
        const char* codec;
        QString title;
    };
    for (const Case& c : {Case{"cp932", "ふるさと"}, Case{"utf-8", "故郷"}}) {
        SCOPED_TRACE(c.codec);
        QTemporaryDir dir;
        const QString path = dir.filePath("song.mid");
        // Drums with the most notes, a bass, and the melody with its words; lyric texts are
        // passed to mido as bytes through Latin-1, as it writes them unchanged.
        const QString script = QStringLiteral(R"(
import sys, mido
codec, path, title = sys.argv[1], sys.argv[2], sys.argv[3]
b = lambda s: s.encode(codec).decode('latin1')
f = mido.MidiFile(type=1, ticks_per_beat=96)
t0 = mido.MidiTrack(); f.tracks.append(t0)
t0.append(mido.MetaMessage('track_name', name=b(title)))
t0.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(90)))
t0.append(mido.MetaMessage('key_signature', key='F'))
drums = mido.MidiTrack(); f.tracks.append(drums)
for i in range(64):
    drums.append(mido.Message('note_on', channel=9, note=42, velocity=90, time=0 if i == 0 else 24))
    drums.append(mido.Message('note_off', channel=9, note=42, velocity=0, time=0))
bass = mido.MidiTrack(); f.tracks.append(bass)
bass.append(mido.Message('program_change', channel=1, program=33))
for i in range(16):
    bass.append(mido.Message('note_on', channel=1, note=41, velocity=90, time=0))
    bass.append(mido.Message('note_off', channel=1, note=41, velocity=0, time=96))
mel = mido.MidiTrack(); f.tracks.append(mel)
mel.append(mido.Message('program_change', channel=0, program=0))
for note, ticks, word in [(65, 96, 'う'), (65, 96, 'さ'), (65, 96, 'ぎ'), (67, 144, 'お'),
                          (69, 48, 'い'), (70, 192, 'し')]:
    mel.append(mido.MetaMessage('lyrics', text=b(word), time=0))
    mel.append(mido.Message('note_on', channel=0, note=note, velocity=100, time=0))
    mel.append(mido.Message('note_off', channel=0, note=note, velocity=0, time=ticks))
f.save(path)
)");
        const ProgramRun r = runProgram(
            KELVITAN_PYTHON, {"-c", script, QString::fromLatin1(c.codec), path, c.title});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
        const MelodyRead read = readSmf(readAll(path));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const int chosen = chooseMelodyTrack(read.source);
        // A negative choice cast to size_t would index far outside the vector, so the test has to
        // stop here.
        ASSERT_GE(chosen, 0);
        // Channel 0 is the melody with 6 notes. The drums on channel 9 have 64 and the bass on
        // channel 1 has 16, so the note count alone would pick the wrong track.
        EXPECT_EQ(read.source.tracks[static_cast<std::size_t>(chosen)].channel, 0);
        const ScoreImport s = melodyToScore(read.source, chosen);
        // F G A B flat: under one flat the signature's B flat needs no flag.
        EXPECT_EQ(recordsText(s.notes), "604[う] 604[さ] 604[ぎ] 804.[お] 008[い] Q02[し]");
        EXPECT_EQ(s.attrs.keysig, "F1");
        // At 90 beats a minute a quarter lasts 666.667 ms, so a whole note is 2666.67 ms, rounded
        // to 2667.
        EXPECT_EQ(s.attrs.baseDuration, 2667);
        EXPECT_EQ(s.attrs.title, c.title);
    }
}

namespace {

ScoreImport importOf(const QByteArray& bytes) {
    const MelodyRead read = readSmf(bytes);
    // ASSERT_TRUE returns without a value, so it can't be used in a function with a result. An
    // unread file is recorded as a failure here and goes on with -1 instead of a track index.
    EXPECT_TRUE(read.ok) << read.error.toStdString();
    return melodyToScore(read.source, read.ok ? chooseMelodyTrack(read.source) : -1);
}

// The records exported with the key, tempo and title they were imported with, and read back.
QString exportedThenImported(const ScoreImport& imported) {
    Score score;
    for (std::size_t i = 0; i < imported.notes.size(); ++i)
        score.fumen.set(static_cast<int>(i) + 1, imported.notes[i]);
    score.onpusu = static_cast<int>(imported.notes.size());
    return recordsText(importOf(writeSmf(scoreToMelody(score, imported.attrs, 0))).notes);
}

} // namespace

TEST(MidiRoundTrip, OpeningRestsComeBackFromAnExport) {
    // A file of other programs: five bars less a twentieth of silence, then a chord of
    // a melody note, a bass note and a drum, all held to the end of the track.
    const ScoreImport fromFile = importOf(
        readAll(KELVITAN_TEST_SOURCE_DIR "/tests/interchange/corpus/opening-rests-then-chord.mid"));
    // Five whole rests and a single note: the missing twentieth is rounded into the rests, and the
    // chord leaves one record.
    ASSERT_EQ(fromFile.notes.size(), 6u);
    EXPECT_TRUE(recordsText(fromFile.notes).startsWith("_01 _01 _01 _01 _01 "));
    EXPECT_EQ(exportedThenImported(fromFile).toStdString(),
              recordsText(fromFile.notes).toStdString());

    // Whole rests before a tune, as the editor writes them, in files laid out three ways;
    // with or without the tempo, time and key of a conductor track (format 0: in the one
    // track).
    const QByteArray conductor = metaEvent(0, 0x51, raw({0x07, 0xA1, 0x20})) +
                                 metaEvent(0, 0x58, raw({4, 2, 24, 8})) +
                                 metaEvent(0, 0x59, raw({0, 0}));
    const QString tune = QStringLiteral("104 304 502 801");
    for (int rests = 0; rests <= 6; ++rests)
        for (const bool format1 : {false, true})
            for (const bool withConductor : {false, true}) {
                SCOPED_TRACE(testing::Message() << rests << " rests, format " << (format1 ? 1 : 0)
                                                << (withConductor ? ", conductor" : ""));
                // A whole rest is 1920 ticks at 480 a quarter, so three rests put the first note
                // at 5760.
                const quint32 at = quint32(rests) * 1920;
                // Each end is listed before the start at the same tick, and timeline keeps that
                // order.
                const QByteArray notes = timeline({{at, raw({0x90, 60, 100})},
                                                   {at + 480, raw({0x80, 60, 0})},
                                                   {at + 480, raw({0x90, 62, 100})},
                                                   {at + 960, raw({0x80, 62, 0})},
                                                   {at + 960, raw({0x90, 64, 100})},
                                                   {at + 1920, raw({0x80, 64, 0})},
                                                   {at + 1920, raw({0x90, 67, 100})},
                                                   {at + 3840, raw({0x80, 67, 0})}}) +
                                         endOfTrack();
                QByteArray file;
                // The conductor's events all have delta 0, so in format 0 they can stand before
                // the notes without moving them.
                if (!format1)
                    file = header(0, 1, 480) + track((withConductor ? conductor : "") + notes);
                else if (withConductor)
                    file = header(1, 2, 480) + track(conductor + endOfTrack()) + track(notes);
                else
                    file = header(1, 1, 480) + track(notes);
                const ScoreImport first = importOf(file);
                const std::string expected =
                    (QStringLiteral("_01 ").repeated(rests) + tune).toStdString();
                EXPECT_EQ(recordsText(first.notes).toStdString(), expected);
                EXPECT_EQ(exportedThenImported(first).toStdString(), expected);
            }
}
