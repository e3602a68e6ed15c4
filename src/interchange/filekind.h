#pragma once

#include <QByteArray>

namespace kelvitan {

// What an imported file is, told by its first bytes alone (its name may be anything).
enum class FileKind {
    Midi,     // a Standard MIDI File
    MusicXml, // a MusicXML document, or a zip that may hold one (.mxl)
    Score,    // the program's own score file, by its first line
    Other,    // anything else: a file whose content tells nothing
};

// How many of the first bytes fileKindOf looks at: enough for a prolog with a long
// comment or two before the root element.
constexpr qsizetype kFileKindHeadBytes = 8 * 1024;

// The kind of a file beginning with HEAD (its first kFileKindHeadBytes, or all of a
// shorter file). MusicXML is known by its root element after the XML prolog, in UTF-8
// or, after a byte order mark, in UTF-16.
FileKind fileKindOf(const QByteArray& head);

} // namespace kelvitan
