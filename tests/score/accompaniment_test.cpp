/*
 * Tests the accompaniment section that may follow "enddata" in a score file: writing it, reading
 * it back, refusing it when damaged and ordering its events. Most cases build a complete file with
 * fileWith, alter its bytes if needed, and hand it to readSection, which first reads the melody
 * and then the bytes after it. They also hold the melody to account: it must read the same
 * whatever state the section is in.
 */
#include "score/accompaniment.h"
#include "score/scorefile.h"

#include <QBuffer>
#include <QList>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace kelvitan {
namespace {

// Fields are tick, track, status byte and two data bytes. Tracks and channels count from 0 here
// but from 1 in the file: {0, 1, 0x99, 36, 127} is written "0 2 99247F" and channel 9 as "track
// 10". The damage cases search for these written forms, so changing an event means changing them
// too.
Accompaniment sample() {
    Accompaniment a;
    a.tracks = {{QStringLiteral("Chords ～ 和音"), 1}, {QStringLiteral("Drums"), 9}};
    a.events = {{0, 0, 0xC1, 4, 0},    {0, 0, 0xB1, 7, 100},   {0, 0, 0x91, 60, 90},
                {0, 1, 0x99, 36, 127}, {240, 1, 0x89, 36, 0},  {480, 0, 0xE1, 0, 0x40},
                {960, 0, 0x81, 60, 0}, {960, 0, 0xB1, 64, 127}};
    return a;
}

Score melody() {
    Score s;
    s.fumen.set(1, FumenData("E", "04", " ", " ", QStringLiteral("さ")));
    s.fumen.set(2, FumenData(" ", "08", " ", " ", QStringLiteral("ら")));
    s.fumen.set(3, FumenData("T", "02", "1", " ", QStringLiteral("く")));
    s.onpusu = 3;
    return s;
}

const ScoreFileAttributes kAttrs{QStringLiteral("S1"), 3600, QStringLiteral("さくら")};

// An empty accompaniment adds no section, so fileWith({}) gives the plain score file.
QByteArray fileWith(const Accompaniment& a) {
    const ScoreFileWrite w = writeScoreFile(melody(), kAttrs);
    EXPECT_TRUE(w.ok);
    return w.bytes + writeAccompaniment(a);
}

// A reader that knows nothing of the accompaniment: it stops at "enddata", as any reader
// of the plain score file does, and gives the note lines it read.
QStringList plainReaderNotes(const QByteArray& file) {
    const QString text = QStringDecoder("windows-31j").decode(file);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QStringList notes;
    // The first two lines come before the notes and are skipped.
    for (qsizetype i = 2; i < lines.size() && lines[i] != QLatin1String("enddata"); ++i)
        notes << lines[i];
    return notes;
}

AccompanimentRead readSection(const QByteArray& file) {
    const ScoreFileRead read = readScoreFile(file);
    EXPECT_TRUE(read.accepted);
    // With no position after "enddata" there is nothing to read, and the default result counts as
    // no section.
    if (!read.afterEnddata)
        return {};
    return readAccompaniment(QByteArrayView(file).sliced(*read.afterEnddata));
}

TEST(AccompanimentSection, RoundTripKeepsEveryEventAndThePlainReaderSeesTheSameMelody) {
    const QByteArray plain = fileWith({});
    const QByteArray file = fileWith(sample());
    ASSERT_TRUE(file.startsWith(plain)); // the section only follows "enddata"
    // Format version 1, two tracks, eight events.
    EXPECT_TRUE(file.mid(plain.size()).startsWith("accompaniment 1 2 8\r\n"));
    EXPECT_TRUE(file.endsWith("endaccompaniment\r\n"));
    EXPECT_EQ(plainReaderNotes(file), plainReaderNotes(plain));
    EXPECT_EQ(plainReaderNotes(file).size(), 3);

    // The program's own reader: same notes, and the section back as it was.
    EXPECT_EQ(readScoreFile(file).notes, readScoreFile(plain).notes);
    const AccompanimentRead back = readSection(file);
    ASSERT_TRUE(back.present);
    ASSERT_TRUE(back.ok) << back.line;
    EXPECT_EQ(back.accompaniment.events, sample().events);
    ASSERT_EQ(back.accompaniment.tracks.size(), 2u);
    EXPECT_EQ(back.accompaniment.tracks[0].name, QStringLiteral("Chords ～ 和音"));
    EXPECT_EQ(back.accompaniment.tracks[1].channel, 9);
    // Written again, byte for byte the same file.
    Score again;
    applyScoreFile(readScoreFile(file), again);
    const ScoreFileWrite w = writeScoreFile(again, kAttrs);
    EXPECT_EQ(w.bytes + writeAccompaniment(back.accompaniment), file);
}

TEST(AccompanimentSection, FilesWithoutItOrWithOtherLineEndsOrForeignTextRead) {
    EXPECT_FALSE(readSection(fileWith({})).present);
    // Text someone typed after "enddata" is no accompaniment and no damage.
    EXPECT_FALSE(readSection(fileWith({}) + "memo: slow down\r\n").present);
    // LF and lone CR line ends, as other tools write them.
    for (const char* end : {"\n", "\r"}) {
        QByteArray f = fileWith(sample());
        // Changes the line ends of the whole file, so the melody reader has to cope with them as
        // well.
        f.replace("\r\n", end);
        const AccompanimentRead r = readSection(f);
        EXPECT_TRUE(r.ok) << end;
        EXPECT_EQ(r.accompaniment.events.size(), 8u) << end;
    }
}

TEST(AccompanimentSection, DamagedSectionIsRefusedWholeAndTheMelodyStillReads) {
    struct Case {
        const char* what;
        QByteArray from, to; // replaced in the written section
        int line;
    };
    const std::vector<Case> cases = {
        {"fewer events than the header says", "endaccompaniment\r\n", "", 11},
        {"more events than allowed", "accompaniment 1 2 8", "accompaniment 1 2 200001", 1},
        {"a version not known", "accompaniment 1 ", "accompaniment 2 ", 1},
        {"a track beyond the count", "480 1 E10040", "480 3 E10040", 9},
        {"ticks going back", "960 1 813C00", "100 1 813C00", 10},
        {"a data byte above 127", "0 1 B10764", "0 1 B10784", 5},
        {"a system message", "0 1 C104", "0 1 F004", 4},
        {"a byte too many", "0 1 C104", "0 1 C10400", 4},
        {"not hexadecimal", "0 2 99247F", "0 2 99x47F", 7},
        {"a negative tick", "240 2 892400", "-240 2 892400", 8},
        {"a channel beyond 16", "track 10 Drums", "track 17 Drums", 3},
        {"a line far too long", "track 10 Drums", "track 10 " + QByteArray(5000, 'D'), 3},
        {"no end line", "endaccompaniment", "endaccompanimen", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray f = fileWith(sample());
        // The search begins at the section so that no match in the melody is altered, and the
        // check below stops a case whose text is no longer written that way.
        const qsizetype at = f.indexOf(c.from, f.indexOf("accompaniment 1"));
        ASSERT_GE(at, 0);
        f.replace(at, c.from.size(), c.to);
        const AccompanimentRead r = readSection(f);
        EXPECT_TRUE(r.present);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line, c.line);
        // Events read before the damaged line are dropped too.
        EXPECT_TRUE(r.accompaniment.events.empty());
        EXPECT_EQ(readScoreFile(f).notes.size(), 3u); // the melody opens as ever
    }
}

TEST(AccompanimentSection, DeviceReaderStopsAtTheBoundAndNamesThatCodePage932LacksAreMarked) {
    Accompaniment a = sample();
    // Both characters turn into "?". A raw line break would split the track line in two and shift
    // all that follows.
    a.tracks[0].name = QStringLiteral("Ǆ\nx"); // no code page 932 character, a line break
    const QByteArray section = writeAccompaniment(a);
    EXPECT_TRUE(section.contains("track 2 ??x\r\n"));
    QBuffer dev;
    // A long tail behind the section: a reader that took in the whole device would leave the
    // position at its end.
    dev.setData(section + QByteArray(64 * 1024 * 1024, 'x'));
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    const AccompanimentRead r = readAccompaniment(dev);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.accompaniment.events.size(), 8u);
    EXPECT_LT(dev.pos(), 64 * 1024 * 1024); // what follows the section was not all read
}

TEST(AccompanimentSection, EventsOfOneTickGoOutEndsFirstThenControlsThenNotes) {
    // The note-on with velocity 0 counts as an end, so 62 goes before the control and 60 comes
    // last. Tick 0 precedes all of tick 10. Each data1 value is different, so it tells the events
    // apart.
    std::vector<AccompanimentEvent> ev = {
        {10, 0, 0x90, 60, 100}, {10, 0, 0xB0, 7, 90}, {10, 0, 0x90, 62, 0}, {0, 0, 0x80, 1, 0}};
    sortAccompanimentEvents(ev);
    const std::vector<std::uint8_t> order = {ev[0].data1, ev[1].data1, ev[2].data1, ev[3].data1};
    EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 62, 7, 60}));
}

} // namespace
} // namespace kelvitan
