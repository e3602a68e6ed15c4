/*
 * Checks that fileKindOf sorts a file into MIDI, MusicXML, the program's own score or other by its
 * content alone, without a file name. The first test feeds it short literal beginnings, including
 * near misses. The second runs it over the MusicXML corpus, as stored and recoded to UTF-16, and
 * then takes a small song through readMusicXmlFile, so that detection and reading are held to the
 * same encodings.
 */
#include "interchange/filekind.h"
#include "interchange/mxlcontainer.h"
#include "musicxml_support.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace Qt::StringLiterals;

namespace {

// Puts a byte order mark first but leaves an encoding declaration in the text as it was, so a
// caller that goes on to parse the result changes it beforehand. encode() returns a proxy, which
// the return turns into bytes while the temporary encoder still exists.
QByteArray utf16(const QByteArray& utf8, QStringConverter::Encoding e) {
    return QStringEncoder(e, QStringConverter::Flag::WriteBom).encode(QString::fromUtf8(utf8));
}

// Lets a failed EXPECT_STREQ print words instead of enum values.
const char* kindName(FileKind k) {
    switch (k) {
    case FileKind::Midi:
        return "MIDI";
    case FileKind::MusicXml:
        return "MusicXML";
    case FileKind::Score:
        return "score";
    case FileKind::Other:
        return "other";
    }
    return "?";
}

} // namespace

TEST(FileKind, ToldByTheFirstBytes) {
    // As a score program writes it: the root element well past the first 64 bytes.
    const QByteArray museScoreLike =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<!-- written by a score program -->\n"
        "<?pi something?>\n"
        "<score-partwise version=\"3.1\">\n  <work>";
    struct Case {
        const char* name;
        QByteArray head;
        FileKind kind;
    };
    // Binary heads carry an explicit length, 18 and 10 bytes, because a plain string would end at
    // the first zero. The entity value and comment inside one DOCTYPE hold a '>', so taking the
    // first one as its end would miss the root. Only the first element counts: score-partwise
    // within opus or a comment is other, as is a head cut off before the root.
    const std::vector<Case> cases = {
        {"a Standard MIDI File", QByteArray("MThd\0\0\0\6\0\1\0\2\1\xe0MTrk", 18), FileKind::Midi},
        {"a zip container (.mxl)", QByteArray("PK\3\4\x14\0\0\0\x08\0", 10), FileKind::MusicXml},
        {"declaration, DOCTYPE, comment and instruction before the root", museScoreLike,
         FileKind::MusicXml},
        {"timewise without any prolog", "<score-timewise version=\"4.0\">", FileKind::MusicXml},
        {"an empty root element", "<?xml version=\"1.0\"?><score-partwise/>", FileKind::MusicXml},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + museScoreLike, FileKind::MusicXml},
        {"UTF-16 little endian", utf16(museScoreLike, QStringConverter::Utf16LE),
         FileKind::MusicXml},
        {"UTF-16 big endian", utf16(museScoreLike, QStringConverter::Utf16BE), FileKind::MusicXml},
        {"a DOCTYPE whose internal subset holds '>'",
         "<!DOCTYPE score-partwise [<!ENTITY a \"x>y\"> <!-- > -->]>\n<score-partwise>",
         FileKind::MusicXml},
        {"the program's own score file",
         "kelvitan\r\nF13000\x82\xd3\x82\xe9\x82\xa2\r\nE04  \x82\xa0\r\nenddata\r\n",
         FileKind::Score},
        {"a score file with LF line ends", "kelvitan\nF13000\nenddata\n", FileKind::Score},
        {"a header line that only begins like a score file's", "kelvitans\r\n", FileKind::Other},
        {"an empty file", QByteArray(), FileKind::Other},
        {"XML of another kind that names MusicXML",
         "<?xml version=\"1.0\"?>\n<!-- MusicXML --><opus><score-partwise/></opus>",
         FileKind::Other},
        {"the root named only inside a comment",
         "<?xml version=\"1.0\"?><!-- <score-partwise> -->\n<html>", FileKind::Other},
        {"a longer element name", "<score-partwiseX>", FileKind::Other},
        {"cut off before the root", museScoreLike.left(museScoreLike.indexOf("<score")),
         FileKind::Other},
        {"cut off inside a comment", "<?xml version=\"1.0\"?><!-- <score-partwise>",
         FileKind::Other},
        {"text mentioning the root", "see <score-partwise> below", FileKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kindName(fileKindOf(c.head)), kindName(c.kind));
    }
}

TEST(FileKind, EveryMusicXmlFileOfTheCorpusAndAUtf16OneIsReadAsMusicXml) {
    const QDir corpus(
        QStringLiteral(KELVITAN_TEST_SOURCE_DIR "/tests/interchange/corpus-musicxml"));
    const QStringList names = corpus.entryList({QStringLiteral("*.musicxml")}, QDir::Files);
    // A wrong path would give an empty list, and the loop would then pass without checking a file.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_STREQ(kindName(fileKindOf(bytes.left(kFileKindHeadBytes))), "MusicXML");
        // The whole text goes in here, not just the head: in UTF-16, ASCII markup takes two bytes
        // a character, so the root stands about twice as far in.
        EXPECT_STREQ(kindName(fileKindOf(utf16(bytes, QStringConverter::Utf16LE))), "MusicXML");
    }
    // What is told as MusicXML in UTF-16 is also read as it.
    const QByteArray song = partwise(QStringLiteral(
        "<measure number=\"1\"><attributes><divisions>1</divisions></attributes><note><pitch>"
        "<step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type>"
        "<lyric><text>歌</text></lyric></note></measure>"));
    for (const auto e : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        // replace() works in place, so it gets a copy and song stays unchanged for the second byte
        // order.
        const QByteArray bytes =
            utf16(QByteArray(song).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\""), e);
        ASSERT_EQ(fileKindOf(bytes), FileKind::MusicXml);
        const MusicXmlRead read = readMusicXmlFile(bytes);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        // C in octave 5 is 12 * (5 + 1) = 72, and with one division per quarter the whole note
        // lasts 4. The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(notesOf(read.source.tracks.at(0)), (std::vector<N>{{72, 0, 4, u"歌"_s}}));
    }
}
