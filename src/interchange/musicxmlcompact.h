#pragma once

#include <QByteArray>

namespace kelvitan {

// Qt's tokeniser costs by the token, and in an indented score (as most programs write them)
// every line break between two tags is one. The document without the whitespace that lies
// between tags directly inside an element whose own text the reader never looks at reads
// the same, so that is what gets tokenised. Empty where there is nothing to leave out, or
// where the bytes hold something this scan does not follow (another encoding, a DTD
// internal subset, markup it cannot place): those bytes are read as they are.
// An element more than maxDepth deep, or a note element after maxNotes of them, stops the
// scan at once, so that the document is refused before any more of it is read.
struct LayoutScan {
    int maxDepth = 0;
    int maxNotes = 0;
    qsizetype tooDeepAt = -1;      // the offset of the first start tag too deep
    qsizetype tooManyNotesAt = -1; // the offset of the first note too many
};
QByteArray withoutLayout(const QByteArray& bytes, LayoutScan& scan);

// The line of `original` (from 1) at a place in its withoutLayout() document, given as
// the count of UTF-16 characters before it (as the XML reader counts): the messages of a
// refusal name the lines of the file itself.
qint64 originalLine(const QByteArray& original, const QByteArray& compact, qint64 characters);

} // namespace kelvitan
