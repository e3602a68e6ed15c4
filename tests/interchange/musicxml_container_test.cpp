// Compressed MusicXML (.mxl): zip containers made here with QuaZip, some of them doctored.
#include "interchange/mxlcontainer.h"
#include "musicxml_support.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

using namespace kelvitan;
using namespace Qt::StringLiterals;

namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

QByteArray makeZip(const Entries& entries) {
    QBuffer buffer;
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    // Entries are written in the order given, which matters to the case without a container, where
    // the first score file is taken.
    for (const auto& [name, data] : entries) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        file.write(data);
        file.close();
    }
    // Closing writes the zip's central directory, so the buffer is complete only after this.
    zip.close();
    return buffer.data();
}

// Overwrites four bytes in place, lowest first; `at` + 3 must lie inside the array.
void putLe32(QByteArray& bytes, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xff);
}

quint16 le16(const QByteArray& bytes, qsizetype at) {
    // The casts to quint8 keep bytes from 0x80 up from turning negative when char is signed, which
    // would spoil the upper half of the result.
    return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
}

// Makes the local and the central header of one entry claim another unpacked size.
QByteArray claimingSize(QByteArray zip, const QString& name, quint32 size) {
    const QByteArray n = name.toUtf8();
    // Tries each byte position for a header signature. The bound leaves room for the 46 fixed
    // bytes of a central header, which also covers the 30 of a local one.
    for (qsizetype i = 0; i + 46 <= zip.size(); ++i) {
        // In a local header the name's length is at 26, the name at 30 and the unpacked size at
        // 22; in a central one they are at 28, 46 and 24. Matching the name leaves the other
        // entries alone. The packed data and checksum stay as they were, so only the claimed size
        // is false.
        if (zip.mid(i, 4) == QByteArray("PK\x03\x04", 4) && zip.mid(i + 30, le16(zip, i + 26)) == n)
            putLe32(zip, i + 22, size);
        if (zip.mid(i, 4) == QByteArray("PK\x01\x02", 4) && zip.mid(i + 46, le16(zip, i + 28)) == n)
            putLe32(zip, i + 24, size);
    }
    return zip;
}

QByteArray container(const QString& rootfiles) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><container><rootfiles>%1"
                          "</rootfiles></container>")
        .arg(rootfiles)
        .toUtf8();
}

// The step lets a test see which entry was read: D gives pitch 62, E 64, F 65, G 67. The rest is
// the same in every song.
QByteArray song(const QString& step) {
    return partwise(QStringLiteral("<measure><attributes><divisions>1</divisions></attributes>"
                                   "<note><pitch><step>%1</step><octave>4</octave></pitch>"
                                   "<duration>4</duration><lyric><text>歌</text></lyric></note>"
                                   "</measure>")
                        .arg(step));
}

// The first path has to match the entry names used in the tests; an archive without that entry is
// refused, as one case below expects.
const QByteArray kContainer =
    container("<rootfile full-path=\"score/song.musicxml\" "
              "media-type=\"application/vnd.recordare.musicxml+xml\"/>"
              "<rootfile full-path=\"score/song.pdf\" media-type=\"application/pdf\"/>");

TEST(MxlContainer, ReadsTheRootFileThatTheContainerNames) {
    struct Case {
        const char* name;
        Entries entries;
        int pitch;
    };
    // Each archive holds decoys with another pitch, placed before the right entry. The last case
    // also shows that META-INF is skipped and that the extension matches in any letter case.
    const std::vector<Case> cases = {
        {"container names the root",
         {{"mimetype", "application/vnd.recordare.musicxml"},
          {"aaa.xml", song("D")},
          {"META-INF/container.xml", kContainer},
          {"score/song.musicxml", song("E")}},
         64},
        {"a rootfile without media type, after a PDF",
         {{"META-INF/container.xml",
           container("<rootfile full-path=\"x.pdf\" media-type=\"application/pdf\"/>"
                     "<rootfile full-path=\"b.xml\"/>")},
          {"a.xml", song("D")},
          {"b.xml", song("F")}},
         65},
        {"no container: the first score file outside META-INF",
         {{"META-INF/other.xml", song("C")}, {"readme.txt", "x"}, {"tune.MusicXML", song("G")}},
         67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray zip = makeZip(c.entries);
        ASSERT_TRUE(looksLikeZip(zip));
        const MusicXmlRead read = readMusicXmlFile(zip);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(notesOf(read.source.tracks.at(0)), (std::vector<N>{{c.pitch, 0, 4, u"歌"_s}}));
    }
}

TEST(MxlContainer, PlainMusicXmlIsReadAsItIs) {
    // Without the zip signature the same reader function takes the bytes as plain XML.
    EXPECT_FALSE(looksLikeZip(song("A")));
    const MusicXmlRead read = readMusicXmlFile(song("A"));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(notesOf(read.source.tracks.at(0)), (std::vector<N>{{69, 0, 4, u"歌"_s}}));
}

TEST(MxlContainer, RefusesBrokenOrOversizedContainersWithAMessage) {
    const QString head = QStringLiteral("MusicXMLファイルとして読めません。\n（");
    // An intact archive that several cases alter; claimingSize works on a copy, so it stays usable
    // for the next.
    const QByteArray good =
        makeZip({{"META-INF/container.xml", kContainer}, {"score/song.musicxml", song("E")}});
    // One byte repeated packs very small, yet the 5 MB exceed the limit of 1 MB that its case
    // passes.
    const QByteArray zeros(5 * 1024 * 1024, ' ');
    struct Case {
        const char* name;
        QByteArray zip;
        qint64 limit;
        QString what;
    };
    // 0xFFFFFFF0 bytes fall 16 short of 4096 MB and are reported rounded. The claim of 100 bytes
    // passes the limit, so it is the checksum that has to catch it. The first case must keep
    // kMaxMusicXmlBytes, because its message is compared again below through readMusicXmlFile,
    // which takes no limit.
    const std::vector<Case> cases = {
        {"an entry that claims 4 GB", claimingSize(good, "score/song.musicxml", 0xFFFFFFF0u),
         kMaxMusicXmlBytes,
         u"「score/song.musicxml」は展開すると大きすぎます（4096 MB、上限 64 MB）。"_s},
        {"a bomb of 5 MB that packs into a few kilobytes",
         makeZip({{"META-INF/container.xml", kContainer}, {"score/song.musicxml", zeros}}),
         1024 * 1024, u"「score/song.musicxml」は展開すると大きすぎます（5 MB、上限 1 MB）。"_s},
        {"an entry that claims less than it holds", claimingSize(good, "score/song.musicxml", 100),
         kMaxMusicXmlBytes, u"「score/song.musicxml」が壊れています（検査値が合いません）。"_s},
        {"the root the container names is missing",
         makeZip({{"META-INF/container.xml", kContainer}, {"song.musicxml", song("E")}}),
         kMaxMusicXmlBytes, u"圧縮ファイルの中に「score/song.musicxml」がありません。"_s},
        {"a container without a rootfile",
         makeZip({{"META-INF/container.xml", container("")}, {"song.musicxml", song("E")}}),
         kMaxMusicXmlBytes,
         u"META-INF/container.xml に楽譜のファイル名（rootfile）がありません。"_s},
        {"no score inside", makeZip({{"readme.txt", "x"}}), kMaxMusicXmlBytes,
         u"圧縮ファイルの中に楽譜がありません。"_s},
        {"cut off after its first header", good.left(40), kMaxMusicXmlBytes,
         u"圧縮されたMusicXML（.mxl）ファイルが壊れています。"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Even the archive cut to 40 bytes keeps its opening signature, so it must be refused as a
        // broken zip and not be tried as XML.
        ASSERT_TRUE(looksLikeZip(c.zip));
        const MxlExtract mxl = extractMxlRoot(c.zip, c.limit);
        EXPECT_FALSE(mxl.ok);
        // A refusal must not hand on a partly unpacked document.
        EXPECT_TRUE(mxl.document.isEmpty());
        EXPECT_EQ(mxl.error, head + c.what + u"）"_s);
    }
    // The whole file reader says the same.
    EXPECT_EQ(readMusicXmlFile(cases[0].zip).error, head + cases[0].what + u"）"_s);
}

TEST(MxlContainer, ASmallContainerOfDeeplyNestedElementsIsRefused) {
    // Four million levels pack into a few kilobytes; the first one too deep ends the read.
    const QByteArray nested = partwise(u"<measure><note>%1%2</note></measure>"_s.arg(
        u"<x>"_s.repeated(4000000), u"</x>"_s.repeated(4000000)));
    // The tags come to 4000000 * (3 + 4) = 28 million bytes, below the 64 MB limit, so the size
    // check lets them through and the depth limit has to refuse them.
    const QByteArray zip = makeZip({{"score.musicxml", nested}});
    EXPECT_LT(zip.size(), 100 * 1024);
    EXPECT_EQ(
        readMusicXmlFile(zip).error,
        u"MusicXMLファイルとして読めません。\n（3行目：要素の入れ子が深すぎます（上限 %1 段）。）"_s
            .arg(kMaxMusicXmlDepth));
}

} // namespace
