/*
 * Opens a score file in either form, plain XML or zip container, and hands the XML to the common
 * reader. For a container it finds the root score's path, from the container index or else by file
 * extension, and unpacks that entry under a size limit. Each step reports failure through a result
 * with an error text, and the first failure ends the extraction.
 */
#include "interchange/mxlcontainer.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace kelvitan {

namespace {

// container.xml is a few lines; anything far larger is not one.
constexpr qint64 kMaxContainerXmlBytes = 1024 * 1024;

// Result of unpacking one entry. bytes is complete only when ok is true; otherwise error holds the
// bare message, which the caller wraps with musicXmlError.
struct Entry {
    bool ok = false;
    QByteArray bytes;
    QString error;
};

// Whole megabytes, rounded up, so that a size just over the bound never reads as equal to it.
QString megabytes(quint64 bytes) {
    // One byte over 1 MB reads as 2 MB.
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

// Moves the archive's current file to path, so entries have to be read one after another.
Entry readEntry(QuaZip& zip, const QString& path, qint64 maxBytes) {
    Entry entry;
    if (!zip.setCurrentFile(path)) {
        entry.error = QStringLiteral("圧縮ファイルの中に「%1」がありません。").arg(path.left(200));
        return entry;
    }
    QuaZipFileInfo64 info;
    // Refuses an oversized entry before unpacking it. If the information cannot be read, the limit
    // in the loop below still applies.
    if (zip.getCurrentFileInfo(&info) && info.uncompressedSize > quint64(maxBytes)) {
        entry.error = QStringLiteral("「%1」は展開すると大きすぎます（%2 MB、上限 %3 MB）。")
                          .arg(path.left(200),
                               megabytes(std::min<quint64>(info.uncompressedSize, 1ULL << 62)),
                               megabytes(quint64(maxBytes)));
        return entry;
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly)) {
        entry.error = QStringLiteral("「%1」を展開できません（暗号化されているか、壊れています）。")
                          .arg(path.left(200));
        return entry;
    }
    // The header's size may lie: the count of bytes actually unpacked is what is bounded.
    char chunk[65536];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            entry.error =
                QStringLiteral("「%1」を展開中にエラーが発生しました。").arg(path.left(200));
            return entry;
        }
        if (n == 0)
            break;
        // Tested before appending, so bytes never grows beyond maxBytes; an entry of exactly
        // maxBytes is still accepted.
        if (entry.bytes.size() + n > maxBytes) {
            entry.error = QStringLiteral("「%1」は展開すると大きすぎます（上限 %2 MB）。")
                              .arg(path.left(200), megabytes(quint64(maxBytes)));
            entry.bytes.clear();
            return entry;
        }
        entry.bytes.append(chunk, n);
    }
    file.close();
    // The checksum is compared when the entry is closed, so damaged data can come through every
    // read and show up only here.
    if (file.getZipError() != UNZ_OK) {
        entry.error =
            QStringLiteral("「%1」が壊れています（検査値が合いません）。").arg(path.left(200));
        entry.bytes.clear();
        return entry;
    }
    entry.ok = true;
    return entry;
}

// The first rootfile of container.xml (MusicXML's own media type, or none given).
QString rootFromContainer(const QByteArray& containerXml) {
    // Stops at the first match, so an XML error after it goes unnoticed; an error before it, or no
    // match, gives an empty path.
    QXmlStreamReader xml(containerXml);
    xml.setEntityExpansionLimit(1024);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"rootfile")
            continue;
        // Held, so the view into them outlives the statement.
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView type = attributes.value(QLatin1String("media-type"));
        const QString path = attributes.value(QLatin1String("full-path")).toString();
        if (!path.isEmpty() &&
            (type.isEmpty() || type == u"application/vnd.recordare.musicxml+xml"))
            return path;
    }
    return {};
}

} // namespace

bool looksLikeZip(const QByteArray& bytes) {
    return bytes.startsWith("PK\x03\x04");
}

MxlExtract extractMxlRoot(const QByteArray& zipBytes, qint64 maxBytes) {
    MxlExtract result;
    // The archive reads through this buffer, so it is declared first and destroyed last.
    QBuffer buffer;
    buffer.setData(zipBytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        result.error =
            musicXmlError(QStringLiteral("圧縮されたMusicXML（.mxl）ファイルが壊れています。"));
        return result;
    }
    const QStringList names = zip.getFileNameList();
    QString root;
    if (names.contains(QStringLiteral("META-INF/container.xml"))) {
        const Entry container =
            readEntry(zip, QStringLiteral("META-INF/container.xml"), kMaxContainerXmlBytes);
        if (!container.ok) {
            result.error = musicXmlError(container.error);
            return result;
        }
        root = rootFromContainer(container.bytes);
        if (root.isEmpty()) {
            result.error = musicXmlError(QStringLiteral(
                "META-INF/container.xml に楽譜のファイル名（rootfile）がありません。"));
            return result;
        }
    } else {
        // Takes the first match in the order of the archive's file list.
        for (const QString& name : names)
            if (!name.startsWith(QLatin1String("META-INF/")) &&
                (name.endsWith(QLatin1String(".musicxml"), Qt::CaseInsensitive) ||
                 name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))) {
                root = name;
                break;
            }
        if (root.isEmpty()) {
            result.error = musicXmlError(QStringLiteral("圧縮ファイルの中に楽譜がありません。"));
            return result;
        }
    }
    // A path named by the index but absent from the archive fails here, with a message that shows
    // it.
    Entry doc = readEntry(zip, root, maxBytes);
    if (!doc.ok) {
        result.error = musicXmlError(doc.error);
        return result;
    }
    result.ok = true;
    result.document = std::move(doc.bytes);
    result.rootPath = root;
    return result;
}

// A container is unpacked under the default size limit. An extraction error is passed on
// unchanged, as it is already a whole message.
MusicXmlRead readMusicXmlFile(const QByteArray& bytes) {
    if (!looksLikeZip(bytes))
        return readMusicXml(bytes);
    const MxlExtract mxl = extractMxlRoot(bytes);
    if (!mxl.ok) {
        MusicXmlRead failed;
        failed.error = mxl.error;
        return failed;
    }
    return readMusicXml(mxl.document);
}

} // namespace kelvitan
