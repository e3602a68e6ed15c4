/*
 * Checks the score file format from both ends: bytes are read into a result, applied to a score
 * and written back to bytes. Small builders make code page 932 files, notes and scores, and two
 * byte constants serve as reference files for the round trip. Tables of cases cover odd fields,
 * line ends and limits of length and size, while two fake devices act as an input that never ends
 * and one that fails. The last tests start from scores built by hand and check file bytes,
 * reported characters and clipboard text.
 */
#include "score/scorefile.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

// Lets failing expectations print texts readably.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kelvitan {

// Lets failing expectations print records and texts readably.
void PrintTo(const FumenData& r, std::ostream* os) {
    *os << '[' << r.onpu().toStdString() << '|' << r.longcode().toStdString() << '|'
        << r.futen().toStdString() << '|' << r.updown().toStdString() << '|'
        << r.song().toStdString() << ']';
}

namespace {

// A failed encoding marks the test as failed but does not stop it; the text in the message shows
// which literal has a character the code page lacks.
QByteArray cp932(const QString& text) {
    QStringEncoder enc(kScoreFileCodec);
    QByteArray bytes = enc.encode(text);
    EXPECT_FALSE(enc.hasError()) << text.toStdString();
    return bytes;
}

// The lines of a file, each closed by CR LF.
QByteArray fileOf(const QStringList& lines) {
    // The closing line end matters when the last entry is empty: {"kelvitan", ""} becomes two line
    // ends and so has an empty second line.
    return cp932(lines.join("\r\n") + "\r\n");
}

// The arguments follow the columns of a note line: pitch 1 character, length 2, futen 1, updown 1,
// then the lyric to the end. So "T081 く" is note("T", "08", "1", " ", "く").
FumenData note(const char* onpu, const char* longcode, const char* futen, const char* updown,
               const QString& song) {
    return FumenData(onpu, longcode, futen, updown, song);
}

// Notes go into records 1 to n, leaving record 0 at its default. onpusu must match, because the
// writer and the clipboard text go by it.
Score scoreOf(const std::vector<FumenData>& notes) {
    Score s;
    for (std::size_t i = 0; i < notes.size(); ++i)
        s.fumen.set(static_cast<int>(i) + 1, notes[i]);
    s.onpusu = static_cast<int>(notes.size());
    return s;
}

// keysigIndex is left behind: the writer gets the two-character key alone, and reading the line
// derives the index again.
ScoreFileAttributes attributesOf(const ScoreLine& line) {
    return {line.keysig, line.baseDuration, line.title};
}

// Reads bytes and writes the result straight back.
QByteArray readAndWrite(const QByteArray& bytes) {
    const ScoreFileRead read = readScoreFile(bytes);
    EXPECT_TRUE(read.accepted);
    EXPECT_TRUE(read.scoreLine.has_value());
    Score score;
    applyScoreFile(read, score);
    // The expectations above do not end the helper, so value_or keeps a missing score line from
    // being dereferenced after they fail.
    const ScoreFileWrite written =
        writeScoreFile(score, attributesOf(read.scoreLine.value_or(ScoreLine{})));
    EXPECT_TRUE(written.ok) << written.unencodable.toStdString();
    return written.bytes;
}

const QByteArray kSakura("kelvitan\r\n"
                         "S13600\x82\xb3\x82\xad\x82\xe7\r\n"
                         "E04  \x82\xb3\r\n"
                         "T081 \x82\xad\r\n"
                         "Y02 1\r\n"
                         "enddata\r\n");

TEST(ScoreFile, SakuraReadsAndWritesBack) {
    const ScoreFileRead read = readScoreFile(kSakura);
    ASSERT_TRUE(read.accepted);
    ASSERT_TRUE(read.scoreLine);
    EXPECT_EQ(read.scoreLine->keysig, "S1");
    EXPECT_EQ(read.scoreLine->keysigIndex, 1);
    EXPECT_EQ(read.scoreLine->baseDuration, 3600);
    EXPECT_EQ(read.scoreLine->title, "さくら");
    const std::vector<FumenData> expected = {note("E", "04", " ", " ", "さ"),
                                             note("T", "08", "1", " ", "く"),
                                             note("Y", "02", " ", "1", " ")};
    EXPECT_EQ(read.notes, expected);
    EXPECT_FALSE(read.overLimit);

    // Written from a score built by hand, as the editor would leave it.
    Score score = scoreOf(expected);
    score.fumen.set(3, note("Y", "02", " ", "1", ""));
    EXPECT_EQ(writeScoreFile(score, {"S1", 3600, "さくら"}).bytes, kSakura);
    // The last note's empty lyric reads back as one blank, so its line grows by one.
    QByteArray again = kSakura;
    again.replace("Y02 1\r\n", "Y02 1 \r\n");
    EXPECT_EQ(readAndWrite(kSakura), again);
    // The grown line already holds its blank, so another pass changes nothing.
    EXPECT_EQ(readAndWrite(again), again);
}

// Every length, dot and accidental; kana, kanji, NEC specials, an IBM extension, the wave
// dash and half-width katakana in the title and lyrics.
const QByteArray kRich("kelvitan\r\n"
                       "F21200\x8ft\x82\xcc\x89\xcc\x87@\x87\x8a\r\n"
                       "Q01  \x82\xcd\x82\xe9\r\n"
                       "W021 \x81`\r\n"
                       "E04 1\xfb\xfc\x8b\xb4\r\n"
                       "R0812\xbb\xb8\xd7\r\n"
                       " 16   \r\n"
                       "T32 2\x87@\x87\x8a\r\n"
                       "Y04  \x8a\xbf\x8e\x9a\r\n"
                       " 021  \r\n"
                       "U04  \x81\xf4\xb0\r\n"
                       "enddata\r\n");

// Each lyric in kRich has at least one character, so no line grows and the output can be compared
// with the input itself.
TEST(ScoreFile, EveryCharacterKindSurvivesByteForByte) {
    const ScoreFileRead read = readScoreFile(kRich);
    ASSERT_TRUE(read.accepted);
    ASSERT_TRUE(read.scoreLine);
    EXPECT_EQ(read.scoreLine->keysig, "F2");
    // The F keys count on from the S keys: S4 is 4 and F1 is 5, so F2 is 6.
    EXPECT_EQ(read.scoreLine->keysigIndex, 6);
    EXPECT_EQ(read.scoreLine->baseDuration, 1200);
    EXPECT_EQ(read.scoreLine->title, "春の歌①㈱");
    ASSERT_EQ(read.notes.size(), 9u);
    EXPECT_EQ(read.notes[1], note("W", "02", "1", " ", "\uFF5E")); // 0x8160: FULLWIDTH TILDE
    EXPECT_EQ(read.notes[2].song(), "髙橋");
    // Fields are counted in decoded characters, not bytes: these katakana take one byte each, the
    // kanji above take two.
    EXPECT_EQ(read.notes[3], note("R", "08", "1", "2", "ｻｸﾗ"));
    EXPECT_EQ(read.notes[4], note(" ", "16", " ", " ", " "));
    EXPECT_EQ(read.notes[8].song(), "♪ｰ");
    EXPECT_EQ(readAndWrite(kRich), kRich);
}

struct ReadCase {
    const char* name;
    QStringList lines;
    bool accepted;
    std::optional<ScoreLine> scoreLine;
    std::vector<FumenData> notes;
    bool overLimit = false;
};

std::vector<ReadCase> readCases() {
    const FumenData e04 = note("E", "04", " ", " ", " ");
    const QStringList head = {"kelvitan", "  3600"};
    const ScoreLine plain{"", 0, 3600, ""};
    auto notesOf = [&](int n) { return std::vector<FumenData>(std::size_t(n), e04); };
    auto linesOf = [&](int n) {
        QStringList l = head;
        for (int i = 0; i < n; ++i)
            l << "E04  ";
        return l;
    };
    return {
        {"header in capitals", {"KELVITAN", "  3600", "E04  "}, false, {}, {}},
        {"blank after header", {"kelvitan ", "  3600"}, false, {}, {}},
        {"blank before header", {" kelvitan"}, false, {}, {}},
        {"header only keeps attributes", {"kelvitan"}, true, {}, {}},
        {"score line enddata", {"kelvitan", "enddata", "E04  "}, true, {}, {}},
        {"score line plain", {"kelvitan", "  3600"}, true, plain, {}},
        {"key without duration",
         {"kelvitan", "S1さくら"},
         true,
         ScoreLine{"S1", 1, 3600, "さくら"},
         {}},
        {"umi", {"kelvitan", "F30450うみ"}, true, ScoreLine{"F3", 7, 450, "うみ"}, {}},
        {"duration clamped", {"kelvitan", "S49999x"}, true, ScoreLine{"S4", 4, 7200, "x"}, {}},
        {"short duration", {"kelvitan", "F136"}, true, ScoreLine{"F1", 5, 36, ""}, {}},
        {"two characters", {"kelvitan", "S1"}, true, ScoreLine{"S1", 1, 3600, ""}, {}},
        {"empty score line", {"kelvitan", ""}, true, plain, {}},
        {"lower-case key, blank digit",
         {"kelvitan", "s1 360ab"},
         true,
         ScoreLine{"", 0, 3600, " 360ab"},
         {}},
        {"signed duration", {"kelvitan", "  +360x"}, true, ScoreLine{"", 0, 3600, "+360x"}, {}},
        {"full-width digits",
         {"kelvitan", "  ３６００t"},
         true,
         ScoreLine{"", 0, 3600, "３６００t"},
         {}},
        {"short note lines",
         head + QStringList{"Q", "Qx8", "E04", "E041", "E0412", "E04  "},
         true,
         plain,
         {note("Q", "04", " ", " ", " "), note("Q", "04", " ", " ", " "),
          note("E", "04", " ", " ", " "), note("E", "04", "1", " ", " "),
          note("E", "04", "1", "2", " "), note("E", "04", " ", " ", " ")}},
        {"odd fields",
         head + QStringList{"E001x", "E0xab", " 99a b", "E04１２x", "Q32 1 la"},
         true,
         plain,
         {note("E", "00", "1", " ", " "), note("E", "04", " ", " ", " "),
          note(" ", "99", " ", " ", "b"), note("E", "04", " ", " ", "x"),
          note("Q", "32", " ", "1", " la")}},
        {"empty lines are whole rests",
         head + QStringList{"", "E04  ", ""},
         true,
         plain,
         {FumenData(), e04, FumenData()}},
        {"nothing read after enddata",
         head + QStringList{"E04  ", "enddata", "T04  ", ""},
         true,
         plain,
         {e04}},
        {"enddata with a blank is a note",
         head + QStringList{"enddata "},
         true,
         plain,
         {note("e", "04", " ", " ", "ta ")}},
        {"1000 notes and enddata", linesOf(1000) << "enddata", true, plain, notesOf(1000)},
        {"1000 notes to the end", linesOf(1000), true, plain, notesOf(1000)},
        {"1001 notes", linesOf(1001), true, plain, notesOf(1000), true},
        {"1000 notes and an empty line", linesOf(1000) << "", true, plain, notesOf(1000), true},
    };
}

TEST(ScoreFileRead, EdgeCases) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        // Without the closing line end too: a file made by another tool may lack it.
        QList<QByteArray> files{fileOf(c.lines)};
        // An empty last line exists only through the closing line end: "kelvitan\r\n" is one line,
        // not two, so the shorter form would be a different case.
        if (!c.lines.isEmpty() && !c.lines.last().isEmpty())
            files.append(cp932(c.lines.join("\r\n")));
        for (const QByteArray& bytes : files) {
            const ScoreFileRead r = readScoreFile(bytes);
            EXPECT_EQ(r.accepted, c.accepted);
            EXPECT_FALSE(r.readError);
            if (!c.accepted)
                continue;
            // This must be an ASSERT, since the lines below dereference scoreLine. A failure ends
            // the remaining cases too.
            ASSERT_EQ(r.scoreLine.has_value(), c.scoreLine.has_value());
            if (c.scoreLine) {
                EXPECT_EQ(r.scoreLine->keysig, c.scoreLine->keysig);
                EXPECT_EQ(r.scoreLine->keysigIndex, c.scoreLine->keysigIndex);
                EXPECT_EQ(r.scoreLine->baseDuration, c.scoreLine->baseDuration);
                EXPECT_EQ(r.scoreLine->title, c.scoreLine->title);
            }
            EXPECT_EQ(r.notes, c.notes);
            EXPECT_EQ(r.overLimit, c.overLimit);
            EXPECT_FALSE(r.linesCut);
        }
    }
}

// No bytes at all are accepted, although a wrong first line is refused. The score line is missing,
// as it is after a header alone.
TEST(ScoreFileRead, EmptyFileIsAnEmptyScore) {
    const ScoreFileRead r = readScoreFile(QByteArray());
    EXPECT_TRUE(r.accepted);
    EXPECT_FALSE(r.scoreLine);
    EXPECT_TRUE(r.notes.empty());
}

TEST(ScoreFileRead, LineEndsOfOtherTools) {
    const ScoreFileRead expected = readScoreFile(kSakura);
    QByteArray lfOnly = kSakura;
    lfOnly.replace("\r\n", "\n");
    QByteArray crOnly = kSakura;
    crOnly.replace("\r\n", "\r");
    // CR LF, CR and LF occur in one file and enddata has none, so the kind of line end cannot be
    // settled once from the first line.
    const QByteArray mixed("kelvitan\nS13600\x82\xb3\x82\xad\x82\xe7\r\nE04  \x82\xb3\r"
                           "T081 \x82\xad\nY02 1\r\nenddata");
    for (const QByteArray& bytes : {lfOnly, crOnly, mixed}) {
        const ScoreFileRead r = readScoreFile(bytes);
        ASSERT_TRUE(r.accepted);
        ASSERT_TRUE(r.scoreLine);
        EXPECT_EQ(r.scoreLine->title, expected.scoreLine->title);
        EXPECT_EQ(r.notes, expected.notes);
    }
    // A doubled CR is a line end of its own, never a character of a field.
    const ScoreFileRead doubled =
        readScoreFile(QByteArray("kelvitan\r\n  3600t\r\r\nE04  x\r\r\nT04  \r"));
    ASSERT_TRUE(doubled.accepted);
    EXPECT_EQ(doubled.scoreLine->title, "t");
    // "3600t\r\r\n" is a CR and then a CR LF. The empty line between them is a whole rest, hence
    // the FumenData() before each note.
    EXPECT_EQ(doubled.notes, (std::vector<FumenData>{FumenData(), note("E", "04", " ", " ", "x"),
                                                     FumenData(), note("T", "04", " ", " ", " ")}));
}

TEST(ScoreFileRead, CrLfAcrossTheReadChunkIsOneLineEnd) {
    // The CR is the last byte of the first 64 KiB read, its LF the first of the next.
    QByteArray bytes = "kelvitan\r\n  3600";
    // The start is 16 bytes long, so filling up to 65535 puts the CR at index 65535 and the LF at
    // 65536.
    bytes += QByteArray(65536 - 1 - bytes.size(), 'x');
    bytes += "\r\nE04  \r\n";
    // The search starts at 10 to pass over the header's own CR at index 8. If the text above
    // changes, this fails, where the test would otherwise go on without touching the border.
    ASSERT_EQ(bytes.indexOf('\r', 10), 65535);
    const ScoreFileRead r = readScoreFile(bytes);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.scoreLine->title, QString(65535 - 16, u'x'));
    // If the LF counted as a second line end, a whole rest would come before this note.
    EXPECT_EQ(r.notes, std::vector<FumenData>{note("E", "04", " ", " ", " ")});
}

TEST(ScoreFileRead, OverlongLinesAreCutAndTheNextLineStillRead) {
    QByteArray bytes = "kelvitan\r\n  3600";
    bytes += QByteArray(3'000'000, 'x') + "\r\nE04  ";
    // あ takes two bytes, so this line is about 4 MB, but the cut is counted in characters.
    bytes += cp932(QString(2'000'000, u'あ')) + "\r\nT04  ok\r\n";
    const ScoreFileRead r = readScoreFile(bytes);
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(r.linesCut);
    // Key and duration take 6 characters of the line; a note line has 5 before its lyric.
    EXPECT_EQ(r.scoreLine->title, QString(kMaxLineChars - 6, u'x'));
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0].song(), QString(kMaxLineChars - 5, u'あ'));
    // The rest of a cut line is skipped up to its line end, so none of it turns into notes.
    EXPECT_EQ(r.notes[1], note("T", "04", " ", " ", "ok"));

    // A title read from character 3 is cut as much as one behind the four digits, so the
    // line it is written back to is not cut again.
    const ScoreFileRead noDigits = readScoreFile("kelvitan\r\nS1" + QByteArray(70000, 'x'));
    EXPECT_EQ(noDigits.scoreLine->title, QString(kMaxLineChars - 6, u'x'));
    EXPECT_TRUE(noDigits.linesCut);
}

TEST(ScoreFileRead, ALineIsCutOnlyPastWhatIsKept) {
    // The limit is on the title and not on the line: without the four digits there would be room
    // for more, yet one character past kMaxTitleChars is still cut.
    const QString x(kMaxTitleChars, u'x');
    const QString a(kMaxLineChars - 5, u'あ'); // a lyric filling its note line
    struct Case {
        const char* name;
        QStringList lines;
        bool cut;
    } cases[] = {
        {"title filling its line", {"kelvitan", "  3600" + x}, false},
        {"title one longer", {"kelvitan", "  3600" + x + "y"}, true},
        {"title without digits filling", {"kelvitan", "S1" + x}, false},
        {"title without digits one longer", {"kelvitan", "S1" + x + "y"}, true},
        {"two-byte lyric filling", {"kelvitan", "  3600", "E04  " + a}, false},
        {"two-byte lyric one longer", {"kelvitan", "  3600", "E04  " + a + "あ"}, true},
        {"one-byte lyric one longer", {"kelvitan", "  3600", "E04  " + x + "yyyyyy"}, true},
        {"cut line after enddata", {"kelvitan", "  3600", "enddata", "E04  " + a + "あ"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScoreFileRead r = readScoreFile(fileOf(c.lines));
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(r.linesCut, c.cut);
        // Picks out the lyric that just fits. The title cases have only two lines, and after
        // enddata no note is read, so notes.at(0) would throw for them.
        if (!c.cut && c.lines.size() > 2 && c.lines[2] != "enddata") {
            EXPECT_EQ(r.notes.at(0).song(), a);
        }
    }
}

// A header and then one pattern over and over, as from a device that never ends.
class EndlessNotes : public QIODevice {
  public:
    // Opens itself, because QIODevice refuses reads while it is closed. The body must not be
    // empty, as readData takes an index modulo its size.
    explicit EndlessNotes(QByteArray body = "E04  \r\n") : body_(std::move(body)) {
        open(QIODevice::ReadOnly);
    }
    // A sequential device has no size to ask for beforehand, so a limit can only be met by
    // counting what is read.
    bool isSequential() const override { return true; }
    // Counts the bytes handed to QIODevice, which may include some buffered ahead of the reader.
    qint64 served = 0;

  protected:
    // Fills the whole request, so no end or error is reported. Bytes 0 to 17 come from head and
    // byte 18 is body_[0]; with the default body of 7 bytes, byte 25 is body_[0] again.
    qint64 readData(char* data, qint64 max) override {
        static const QByteArray head = "kelvitan\r\n  3600\r\n";
        for (qint64 i = 0; i < max; ++i, ++served) {
            data[i] =
                served < head.size() ? head[served] : body_[(served - head.size()) % body_.size()];
        }
        return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray body_;
};

TEST(ScoreFileRead, StopsAtTheNoteLimitOfAnEndlessInput) {
    EndlessNotes dev;
    const ScoreFileRead r = readScoreFile(dev);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.overLimit);
    EXPECT_EQ(r.notes.size(), 1000u);
    // The head and 1000 notes take 18 + 7000 bytes. The wide bound leaves room for reading in
    // chunks.
    EXPECT_LT(dev.served, 1'000'000);
}

TEST(ScoreFileRead, RefusesAnInputLargerThanAnyScoreWithoutReadingOn) {
    // One line that never ends, and lines that are all cut: either way the reader stops
    // just past the largest score there can be.
    // The bound itself is the constant; a smaller one keeps the sanitizer build quick.
    constexpr qint64 limit = 4 * 1024 * 1024;
    // The null body is built by count, because a plain literal would end at the null and be empty.
    // Lines of 200001 bytes pass 4 MiB after about 21 of them, so the size limit is met long
    // before the note limit.
    for (const QByteArray& body : {QByteArray(1, '\0'), QByteArray(200'000, 'x') + "\r"}) {
        EndlessNotes dev(body);
        const ScoreFileRead r = readScoreFile(dev, limit);
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(r.tooLarge);
        EXPECT_FALSE(r.readError);
        EXPECT_TRUE(r.notes.empty());
        EXPECT_FALSE(r.scoreLine);
        EXPECT_GT(dev.served, limit);
        EXPECT_LE(dev.served, limit + 1 + 64 * 1024); // and the device's read-ahead
    }
    // The reads above use the smaller limit, so they would not notice a change of the real one.
    EXPECT_EQ(kMaxScoreFileBytes, 134'612'998);
}

TEST(ScoreFileRead, BinaryAndInvalidBytes) {
    // The standard fixes the output of mt19937, so this seed gives the same noise in each run.
    std::mt19937 rng(932);
    QByteArray noise(1 << 20, '\0');
    for (char& b : noise)
        b = static_cast<char>(rng());
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    for (const QByteArray& bytes : {noise, allBytes, QByteArray(100000, '\0')})
        EXPECT_FALSE(readScoreFile(bytes).accepted);

    // Past a right header, bytes that are no code page 932 text still read, each as a
    // stand-in character, and never swallow a line end or the following text.
    const char raw[] = "kelvitan\r\n  3600\xff\x80"
                       "ab\r\nE04  \x82\r\nE04  \x81 x\r\nE04  \0\xa0z\r\n";
    // The size is passed because raw holds a null byte that would end a plain string; the 1 taken
    // off is the literal's own terminator.
    const QByteArray invalid(raw, sizeof(raw) - 1);
    const ScoreFileRead r = readScoreFile(invalid);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.scoreLine->title.size(), 4);
    EXPECT_TRUE(r.scoreLine->title.endsWith("ab"));
    // In the first note 0x82 opens a two-byte character and a CR follows. Three notes show that
    // the CR still ended the line.
    ASSERT_EQ(r.notes.size(), 3u);
    // A blank cannot be the second byte after 0x81, so it stays in the lyric.
    EXPECT_TRUE(r.notes[1].song().endsWith(" x"));
    EXPECT_EQ(r.notes[2].song().size(), 3);
    EXPECT_TRUE(r.notes[2].song().endsWith("z"));
}

// Delivers a whole header, score line and note before it reports an error, so what was read up to
// then looks like a complete short score.
class FailingDevice : public QIODevice {
  public:
    FailingDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 max) override {
        if (first_) {
            first_ = false;
            const QByteArray head = "kelvitan\r\n  3600\r\nE04  \r\n";
            const qint64 n = std::min<qint64>(max, head.size());
            std::copy_n(head.constData(), n, data);
            return n;
        }
        // For QIODevice -1 means an error, while 0 would only mean that no data is there now.
        return -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    bool first_ = true;
};

TEST(ScoreFileRead, DeviceFailureIsNoScore) {
    FailingDevice dev;
    const ScoreFileRead r = readScoreFile(dev);
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(r.readError);
}

TEST(ScoreFile, ApplyReplacesTheWholeScore) {
    Score score = scoreOf({note("Q", "08", "1", "2", "ら"), note("W", "04", "1", "1", "x")});
    // Records 0 and 1001 lie outside the two counted notes, so they show whether applying clears
    // the whole table or only the part it fills.
    score.fumen.set(0, note("Q", "08", "1", "2", "a"));
    score.fumen.set(1001, note("Q", "08", "1", "2", "b"));
    score.fumenno = 49;

    applyScoreFile(readScoreFile(QByteArray("Kelvitan\r\n")), score); // refused: no change
    EXPECT_EQ(score.onpusu, 2);
    EXPECT_EQ(score.fumenno, 49);

    applyScoreFile(readScoreFile(kSakura), score);
    EXPECT_EQ(score.onpusu, 3);
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_EQ(score.fumen.at(2), note("T", "08", "1", " ", "く"));
    // These are record 0, the first after the three notes, one past the note limit, and 1024.
    for (int i : {0, 4, 1001, 1024})
        EXPECT_EQ(score.fumen.at(i), FumenData()) << i;

    // A header alone has no notes but is accepted, so the old ones go.
    applyScoreFile(readScoreFile(QByteArray("kelvitan\r\n")), score);
    EXPECT_EQ(score.onpusu, 0);
    EXPECT_EQ(score.fumen.at(1), FumenData());
}

// The duration is written as four digits, filled with zeros (450 gives 0450) and held within 0 to
// 7200, so -5 gives 0000 and 12000 gives 7200. An empty key becomes two blanks.
TEST(ScoreFileWrite, ScoreLine) {
    struct Case {
        ScoreFileAttributes attrs;
        QString line2;
    } cases[] = {
        {{"F3", 450, "うみ"}, "F30450うみ"}, {{"", 3600, ""}, "  3600"},
        {{"S4", 7200, "t"}, "S47200t"},      {{"S1", 0, ""}, "S10000"},
        {{"S1", -5, ""}, "S10000"},          {{"S1", 12000, ""}, "S17200"},
    };
    for (const auto& c : cases) {
        const ScoreFileWrite w = writeScoreFile(Score{}, c.attrs);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.bytes, fileOf({"kelvitan", c.line2, "enddata"}));
    }
}

TEST(ScoreFileWrite, EmptyLyricLineGrowsOneBlankPerRoundTrip) {
    // Empty futen and updown are filled with blanks, so the line has its 5 columns and ends there.
    // Default attributes give "  3600".
    const QByteArray first = writeScoreFile(scoreOf({note("E", "04", "", "", "")}), {}).bytes;
    EXPECT_EQ(first, fileOf({"kelvitan", "  3600", "E04  ", "enddata"}));
    EXPECT_EQ(readAndWrite(first), fileOf({"kelvitan", "  3600", "E04   ", "enddata"}));
}

// The limit of 1000 belongs to reading. The writer follows onpusu, here 1008, and reading its
// output back keeps 1000 notes and sets overLimit.
TEST(ScoreFileWrite, AllNotesPast1000AreWritten) {
    Score score = scoreOf(std::vector<FumenData>(1008, note("E", "04", " ", " ", "a")));
    const ScoreFileWrite w = writeScoreFile(score, {});
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.bytes.count("E04  a\r\n"), 1008);
    const ScoreFileRead r = readScoreFile(w.bytes);
    EXPECT_EQ(r.notes.size(), 1000u);
    EXPECT_TRUE(r.overLimit);
}

// Characters that cannot be written are listed once each in order of first occurrence, the title
// before the lyrics: "ǖ" with "😀ǖ\n😀ǖ\n" gives "ǖ😀\n". A surrogate pair counts as one character.
// CR and LF are refused too, since inside a field they would split the line.
TEST(ScoreFileWrite, RefusesCharactersItCannotWrite) {
    struct Case {
        QString title;
        QString lyric;
        QString unencodable;
    } cases[] = {
        {"海😀ǖ😀", "ǖx", "😀ǖ"},
        {"ok", "a\u301Cb", "\u301C"}, // WAVE DASH: only U+FF5E maps to 0x8160
        {"two\nlines", "cr\r", "\n\r"},
        {"", QString(QChar(0xD800)) + "x", QString(QChar(0xD800))},
        {"ǖ", "😀ǖ\n😀ǖ\n", "ǖ😀\n"},
    };
    for (const auto& c : cases) {
        const ScoreFileWrite w =
            writeScoreFile(scoreOf({note("E", "04", " ", " ", c.lyric)}), {"", 3600, c.title});
        EXPECT_FALSE(w.ok) << c.title.toStdString();
        EXPECT_TRUE(w.bytes.isEmpty());
        EXPECT_EQ(w.unencodable, c.unencodable);
    }
    // Long lyrics, each with one character it cannot write: every character named once.
    std::vector<FumenData> notes(kMaxNotes, note("E", "04", " ", " ", QString(600, u'あ')));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        QString song = notes[i].song();
        song[300] = i % 2 ? u'ǖ' : u'\u301C';
        notes[i].setSong(song);
    }
    // Note 0 has the wave dash and note 1 the ǖ, which sets this order.
    EXPECT_EQ(writeScoreFile(scoreOf(notes), {}).unencodable, "\u301Cǖ");

    const ScoreFileWrite w =
        writeScoreFile(scoreOf({note("E", "04", " ", " ", "♪①～")}), {"", 3600, "髙"});
    EXPECT_TRUE(w.ok);
    EXPECT_TRUE(w.unencodable.isEmpty());
    EXPECT_TRUE(w.bytes.contains("\x81\xf4\x87\x40\x81\x60"));
    // 髙 must go to the same two bytes that kRich reads it from, or the round trip there would
    // change the file.
    EXPECT_TRUE(w.bytes.contains("\xfb\xfc"));
}

// Takes pitch, length and futen as 1 + 2 + 1 characters and leaves out updown and lyric. Short
// fields are filled with blanks on the right, so "" and "4" give " 4  ".
TEST(ClipboardText, FourCharactersPerNote) {
    struct Case {
        std::vector<FumenData> notes;
        QString text;
    } cases[] = {
        {{note("E", "04", " ", " ", "さ"), note("T", "08", "1", " ", "く"),
          note("Y", "02", " ", "1", "")},
         "E04 T081Y02 "},
        {{FumenData()}, " 01 "},
        {{note(" ", "02", " ", " ", "")}, " 02 "},
        {{note("", "4", "", "", "")}, " 4  "},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipboardText(scoreOf(c.notes)), c.text);
    Score past = scoreOf({});
    past.onpusu = 5000;
    // onpusu is past the end of the table, so the text stops at record 1024. Without record 0 that
    // makes 1024 notes of 4 characters.
    EXPECT_EQ(clipboardText(past).size(), 4 * 1024);
}

} // namespace
} // namespace kelvitan
