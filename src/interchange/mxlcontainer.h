#pragma once

#include "interchange/musicxmlreader.h"

#include <QByteArray>
#include <QString>

namespace kelvitan {

struct MxlExtract {
    bool ok = false;
    QByteArray document; // when ok: the root score document, uncompressed
    QString rootPath;    // its path inside the container
    QString error;       // when not ok: the whole message, kMusicXmlUnreadable first
};

// The bytes begin like a zip file (a local file header).
bool looksLikeZip(const QByteArray& bytes);

// Takes the root score out of a compressed MusicXML (.mxl) container: the first rootfile
// that META-INF/container.xml names (a container without one: its only or first .musicxml
// or .xml file outside META-INF). An entry that claims, or turns out while unpacking, to be
// larger than maxBytes is refused; reading stops at the bound whatever the header says.
MxlExtract extractMxlRoot(const QByteArray& zip, qint64 maxBytes = kMaxMusicXmlBytes);

// Reads a MusicXML file of either form, told apart by its content (not its name): a zip
// container is unpacked first, anything else is read as the XML document itself.
MusicXmlRead readMusicXmlFile(const QByteArray& bytes);

} // namespace kelvitan
