/*
 * Checks readSmf on MIDI files built byte by byte: what it accepts must give exact notes, times,
 * names and words, and what it refuses must give an exact message. Four of the tests run through a
 * table and name each entry in a SCOPED_TRACE, so a failure tells which one broke. Where whole
 * melodies are compared, notesOf turns them into one line of text. The message of a refusal is
 * kSmfUnreadable, a line break and a detail, and the tables hold just the detail.
 */
#include "interchange/smfreader.h"
#include "smfbytes.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// Every candidate track as "channel: pitch@onset+length ... /end", tracks separated by
// " | ".
QString notesOf(const MelodySource& s) {
    // For example "0: 60@0+96 62@96+48 /144" is a track on channel 0 with pitch 60 from tick 0 for
    // 96 ticks and pitch 62 from tick 96 for 48, ending at tick 144. A track whose end is unset
    // shows "?".
    QStringList tracks;
    for (const MelodyTrack& t : s.tracks) {
        QStringList notes;
        for (const MelodyNote& n : t.notes)
            notes << QStringLiteral("%1@%2+%3").arg(n.pitch).arg(n.onset).arg(n.length);
        tracks << QStringLiteral("%1: %2 /%3")
                      .arg(t.channel)
                      .arg(notes.join(u' '), t.end ? QString::number(*t.end) : QStringLiteral("?"));
    }
    return tracks.join(QStringLiteral(" | "));
}

struct ReaderCase {
    const char* name;
    QByteArray bytes;
    QString notes; // when read
    QString error; // when refused: what follows the first line
};

// Pitches 60 and 62, each held 0x60 = 96 ticks, without an End of Track. It starts with delta 0,
// so it can be repeated end to end. Its 16 bytes are named in one expected message, which has to
// follow a change of length.
const QByteArray kNotesC =
    raw({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0});

// Expected ticks are in the file's own division, except under SMPTE, where they come out at 480 a
// quarter. Division 0xE728 is 25 * 40 = 1000 ticks a second. In the case with a tempo change,
// 600000 us a quarter puts tick 500 at 500 / 600 * 480 = 400 and tick 1000 at 800. From there a
// quarter lasts one second, so tick 2000 is 800 + 480 = 1280 and the end, at 3000, is 1760.
std::vector<ReaderCase> readerCases() {
    // In the first case just the first note event carries a status byte, and the others reuse it.
    // The closing silence 0x81 0x40 is 128 + 64 = 192 ticks, which moves the end from 192 to 384.
    // Among the refusals, the meta event claims 0x7F = 127 bytes with 2 left. Arrays with zero
    // bytes in them are given their length, since a plain literal would end at the first zero.
    return {
        {"running status, note on at velocity 0 as the end",
         header(0, 1, 96) +
             track(raw({0x00, 0x90, 60, 100, 0x60, 60, 0, 0x00, 62, 90, 0x30, 62, 0}) +
                   endOfTrack()),
         "0: 60@0+96 62@96+48 /144",
         {}},
        {"a track of zero length beside one with notes",
         header(1, 2, 96) + track({}) + track(kNotesC + endOfTrack()),
         "0: 60@0+96 62@96+96 /192",
         {}},
        {"format 0 with several channels: one candidate per channel",
         header(0, 1, 96) + track(raw({0x00, 0xC1, 33,   0x00, 0x90, 72,   100,  0x00, 0x91,
                                       40,   100,  0x60, 0x80, 72,   0,    0x00, 0x81, 40,
                                       0,    0x00, 0x99, 36,   100,  0x10, 0x89, 36,   0}) +
                                  endOfTrack()),
         "0: 72@0+96 /112 | 1: 40@0+96 /112 | 9: 36@96+16 /112",
         {}},
        {"SMPTE division: 25 frames of 40 ticks, taken at 120 a minute",
         header(0, 1, 0xE728) +
             track(raw({0x83, 0x74, 0x90, 60, 100, 0x83, 0x74, 0x80, 60, 0}) + endOfTrack()),
         "0: 60@480+480 /960",
         {}},
        // 1000 ticks a second: 100 a minute for the first second, then 60.
        {"SMPTE division with a tempo change mid-song: beats at the tempo of each moment",
         header(1, 2, 0xE728) +
             track(metaEvent(0, 0x51, raw({0x09, 0x27, 0xC0})) +
                   metaEvent(1000, 0x51, raw({0x0F, 0x42, 0x40})) + endOfTrack()) +
             track(timeline({{500, raw({0x90, 60, 100})},
                             {1000, raw({0x80, 60, 0})},
                             {1000, raw({0x90, 62, 100})},
                             {2000, raw({0x80, 62, 0})},
                             {2000, raw({0x90, 64, 100})},
                             {2500, raw({0x80, 64, 0})},
                             {3000, raw({0xFF, 0x2F, 0x00})}})),
         "0: 60@400+400 62@800+480 64@1280+240 /1760",
         {}},
        {"the End of Track after closing silence is where the track ends",
         header(0, 1, 96) + track(kNotesC + raw({0x81, 0x40, 0xFF, 0x2F, 0x00})),
         "0: 60@0+96 62@96+96 /384",
         {}},
        {"a tempo change later leaves the beats as they are",
         header(0, 1, 96) +
             track(metaEvent(0, 0x51, raw({0x07, 0xA1, 0x20})) + kNotesC +
                   metaEvent(0, 0x51, raw({0x03, 0xD0, 0x90})) + kNotesC + endOfTrack()),
         "0: 60@0+96 62@96+96 60@192+96 62@288+96 /384",
         {}},
        {"SysEx and unknown chunks are skipped by their length",
         header(0, 1, 96) + "XFIH" + be32(3) + "abc" +
             track(raw({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}) + kNotesC + endOfTrack()),
         "0: 60@0+96 62@96+96 /192",
         {}},
        {"a note still held at the end stops there",
         header(0, 1, 96) + track(raw({0x00, 0x90, 60, 100, 0x60, 0xFF, 0x2F, 0x00})),
         "0: 60@0+96 /96",
         {}},
        {"a meta event that claims more bytes than the track has",
         header(0, 1, 96) + track(raw({0x00, 0xFF, 0x03, 0x7F, 'a', 'b'})),
         {},
         "トラック 1 のメタイベントが 127 バイトを示していますが、残りは 2 バイトです。"},
        {"a variable-length quantity of five bytes",
         header(0, 1, 96) + track(raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})),
         {},
         "トラック 1 の可変長数が 4 バイトを超えています。"},
        {"a track that claims more bytes than the file has",
         header(0, 1, 96) + track(kNotesC, 100),
         {},
         "トラック 1 の長さ 100 バイトがファイルの残り 16 バイトを超えています。"},
        {"a header that promises more tracks than follow",
         header(1, 3, 96) + track(kNotesC),
         {},
         "ヘッダーでは 3 トラックですが、1 トラックで終わっています。"},
        {"data without any status before it",
         header(0, 1, 96) + track(raw({0x00, 60, 100})),
         {},
         "トラック 1 にステータスのないデータがあります。"},
        {"an event cut off by the end of its track",
         header(0, 1, 96) + track(raw({0x00, 0x90, 60})),
         {},
         "トラック 1 のイベントが途中で切れています。"},
        {"a status byte that has no place in a file",
         header(0, 1, 96) + track(raw({0x00, 0xF4, 0x00})),
         {},
         "トラック 1 に不明なステータス 0xf4 があります。"},
        {"no header", QByteArray("RIFF\0\0\0\0", 8), {}, "先頭に MThd ヘッダーがありません。"},
        {"a header cut short",
         QByteArray("MThd\0\0\0\6\0\1", 10),
         {},
         "ヘッダーが途中で切れています。"},
        {"format 3",
         header(3, 1, 96) + track({}),
         {},
         "形式 3 には対応していません（0、1、2 のみ）。"},
        {"zero ticks a quarter note",
         header(0, 1, 0) + track({}),
         {},
         "四分音符あたりのティック数が 0 です。"},
    };
}

} // namespace

TEST(SmfReader, ReadsOrRefusesEachCaseExactly) {
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        const MelodyRead r = readSmf(c.bytes);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_EQ(notesOf(r.source), c.notes);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, kSmfUnreadable.toString() + u'\n' + c.error);
        }
    }
}

TEST(SmfReader, FirstTempoKeyProgramAndNamesAreKept) {
    // The first track has tempo and key but no notes. 0x0927C0 is 600000 us a quarter; 0x03D090 at
    // tick 960 is 250000 and must not replace it. The key byte 0xFE is -2 as a signed byte,
    // meaning two flats.
    const QByteArray bytes =
        header(1, 2, 480) +
        track(metaEvent(0, 0x03, "Song") + metaEvent(0, 0x51, raw({0x09, 0x27, 0xC0})) +
              metaEvent(0, 0x59, raw({0xFE, 0x00})) +
              metaEvent(960, 0x51, raw({0x03, 0xD0, 0x90})) + endOfTrack()) +
        track(metaEvent(0, 0x03, "Lead") + raw({0x00, 0xC0, 73}) + kNotesC + endOfTrack());
    const MelodyRead r = readSmf(bytes);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.source.title, "Song");
    EXPECT_EQ(r.source.ticksPerQuarter, 480);
    ASSERT_TRUE(r.source.tempoBpm);
    EXPECT_DOUBLE_EQ(*r.source.tempoBpm, 100.0); // 600000 us a quarter
    EXPECT_EQ(r.source.keyFifths, -2);
    // A track without notes is no candidate, so Lead is entry 0, while its origin keeps its place
    // in the file, counted from 0.
    ASSERT_EQ(r.source.tracks.size(), 1u);
    EXPECT_EQ(r.source.tracks[0].name, "Lead");
    EXPECT_EQ(r.source.tracks[0].program, 73);
    EXPECT_EQ(r.source.tracks[0].origin, 1);
}

TEST(SmfReader, Format2ReadsTheFirstPatternOnly) {
    // Pitch 70 is in the second pattern alone, so it would show up in the text if the two were
    // joined.
    const QByteArray second = raw({0x00, 0x90, 70, 100, 0x60, 0x80, 70, 0});
    const MelodyRead r =
        readSmf(header(2, 2, 96) + track(kNotesC + endOfTrack()) + track(second + endOfTrack()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(notesOf(r.source), "0: 60@0+96 62@96+96 /192");
}

TEST(SmfReader, WordsDecodeAsOneFileAndKaraokeMarksGo) {
    struct Case {
        const char* name;
        QByteArray body;
        bool karaoke;
        QStringList words;
    };
    // One encoding is chosen for the texts of a file. In the Latin-1 case, 0xFF after 0xE9 fits
    // neither UTF-8 nor code page 932, so each byte becomes the character of the same number. In
    // the case with the @K line, lines starting with @ are dropped and a leading backslash or
    // slash is cut from a word. The flag is false there, so the header line itself has to turn
    // text events into words.
    const std::vector<Case> cases = {
        {"lyric events in code page 932",
         metaEvent(0, 0x05, cp932("さ")) + metaEvent(96, 0x05, cp932("く")) +
             metaEvent(96, 0x05, cp932("ら")),
         false,
         {"さ", "く", "ら"}},
        // Each of these is valid code page 932 as well: only the file as a whole tells.
        {"lyric events in UTF-8",
         metaEvent(0, 0x05, QString("こん").toUtf8()) +
             metaEvent(96, 0x05, QString("にち").toUtf8()),
         false,
         {"こん", "にち"}},
        {"Latin-1 where neither fits",
         metaEvent(0, 0x05, raw({'c', 0xE9, 0xFF})),
         false,
         {"c\u00e9\u00ff"}},
        {"text events of a karaoke file without their header lines and marks",
         metaEvent(0, 0x01, "@KMIDI KARAOKE FILE") + metaEvent(0, 0x01, "@TSong") +
             metaEvent(0, 0x01, "\\Hap") + metaEvent(96, 0x01, "py") +
             metaEvent(96, 0x01, "/Birth"),
         false,
         {"Hap", "py", "Birth"}},
        {"text events are no words outside a karaoke file",
         metaEvent(0, 0x01, "Comment"),
         false,
         {}},
        {"text events of a .kar file",
         metaEvent(0, 0x01, "Ha") + metaEvent(96, 0x01, "/ru"),
         true,
         {"Ha", "ru"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MelodyRead r = readSmf(header(0, 1, 96) + track(c.body + endOfTrack()), c.karaoke);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        QStringList words;
        for (const MelodyLyric& l : r.source.lyrics)
            words << l.text;
        EXPECT_EQ(words, c.words);
    }
}

TEST(SmfReader, MoreNotesOrWordsThanAnySongAreRefused) {
    // Notes one tick long under running status, spread over two track chunks; words as
    // lyric or text events of one letter.
    const auto notes = [](int count) {
        // The first note carries the status byte; the loop starts at 1 and adds the remaining
        // count - 1 notes without one. The pitches run through 60 to 71.
        QByteArray body = raw({0x00, 0x90, 60, 100, 0x01, 60, 0});
        for (int i = 1; i < count; ++i)
            body += raw({0, 60 + i % 12, 100, 1, 60 + i % 12, 0});
        return track(body + endOfTrack());
    };
    const auto words = [](int count, int type) {
        QByteArray body;
        for (int i = 0; i < count; ++i)
            body += metaEvent(0, type, "a");
        return track(body + raw({0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0}) + endOfTrack());
    };
    // Two halves reach the bound exactly only while it is even. With an odd bound, half + half + 1
    // would equal it, and the cases of one more would no longer exceed it.
    const int half = kMaxMelodyNotes / 2;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString error;
    };
    // The bound holds for the file as a whole, since neither track goes over it alone. Lyric
    // events (0x05) and text events (0x01) share one count, though the karaoke flag is off.
    const std::vector<Case> cases = {
        {"as many notes as the bound", header(1, 2, 96) + notes(half) + notes(half), {}},
        {"one note more", header(1, 2, 96) + notes(half) + notes(half + 1),
         QStringLiteral("音符が多すぎます（上限 %1 個）。").arg(kMaxMelodyNotes)},
        {"as many words as the bound",
         header(1, 2, 96) + words(half, 0x05) + words(half, 0x01),
         {}},
        {"one word more", header(1, 2, 96) + words(half, 0x05) + words(half + 1, 0x01),
         QStringLiteral("歌詞などのテキストが多すぎます（上限 %1 個）。").arg(kMaxMelodyNotes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MelodyRead r = readSmf(c.bytes);
        EXPECT_EQ(r.ok, c.error.isEmpty()) << r.error.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(r.error, kSmfUnreadable.toString() + u'\n' + c.error);
        }
    }
}

TEST(SmfReader, OnlySungWordsAreWordsAndAKaraokeTitleNamesAnUntitledSong) {
    auto text = [](const QByteArray& t) { return raw({0xFF, 0x01}) + vlq(t.size()) + t; };
    auto name = [](const QByteArray& t) { return raw({0xFF, 0x03}) + vlq(t.size()) + t; };
    // Three notes of 96 ticks. Each end is added before the next start at the same tick, and the
    // stable sort in timeline keeps it so.
    auto notes = [](quint32 from) {
        std::vector<At> out;
        for (quint32 i = 0; i < 3; ++i) {
            out.push_back({from + 96 * i, raw({0x90, 60 + int(i), 100})});
            out.push_back({from + 96 * i + 96, raw({0x80, 60 + int(i), 0})});
        }
        return out;
    };
    // The events of A go in first, so a word at the tick of a note comes before its start in the
    // file.
    auto with = [](std::vector<At> a, const std::vector<At>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return timeline(a) + endOfTrack();
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool karaoke;
        QStringList words;
        QString title;
    };
    // In the .kar file the first @T line, Sakura, becomes the title; the names of the later tracks
    // are not used for it. In the second case four texts share tick 0 and the last one, As, is the
    // first note's word. In the third the note starts at tick 2: Ha, two ticks before, is kept,
    // and the line mark at tick 2 does not take its place. In the last, the sequence name wins
    // over @TSpring.
    const std::vector<Case> cases = {
        {"a .kar file: headers, and the texts of the other tracks, are no words",
         header(1, 3, 96) +
             track(with({{0, text("@KMIDI KARAOKE FILE")}, {0, text("@V0100")}}, {})) +
             track(with({{0, name("Words")},
                         {0, text("@LENGL")},
                         {0, text("@TSakura")},
                         {0, text("@TTraditional")},
                         {0, text("\\Sa")},
                         {96, text("ku")},
                         {192, text("ra")}},
                        {})) +
             track(with({{0, name("note track")}, {0, text("note track")}, {50, text("piano")}},
                        notes(0))),
         true,
         {"Sa", "ku", "ra"},
         "Sakura"},
        {"descriptions before the first note's word",
         header(0, 1, 96) + track(with({{0, lyricEvent("notes")},
                                        {0, lyricEvent("/lyric track")},
                                        {0, lyricEvent("0 sharps")},
                                        {0, lyricEvent("As")},
                                        {96, lyricEvent("I")},
                                        {192, lyricEvent("was")}},
                                       notes(0))),
         false,
         {"As", "I", "was"},
         ""},
        {"a word a little ahead of the first note, and a line mark after it",
         header(0, 1, 96) +
             track(with({{0, lyricEvent("Ha")}, {2, lyricEvent("\r")}, {98, lyricEvent("ru")}},
                        notes(2))),
         false,
         {"Ha", "\r", "ru"},
         ""},
        {"a title header among lyric events; a sequence name is the better title",
         header(0, 1, 96) + track(with({{0, name("Haru")},
                                        {0, lyricEvent("@TSpring")},
                                        {0, lyricEvent("Ha")},
                                        {96, lyricEvent("ru")}},
                                       notes(0))),
         false,
         {"Ha", "ru"},
         "Haru"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MelodyRead r = readSmf(c.bytes, c.karaoke);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        QStringList words;
        for (const MelodyLyric& l : r.source.lyrics)
            words << l.text;
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(r.source.title, c.title);
    }
}
