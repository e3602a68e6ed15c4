#pragma once

#include <QByteArray>

namespace kelvitan {

// Qt's tokeniser costs by the token, and in an indented score (as most programs write them)
// every line break between two tags is one. The document without the whitespace that lies
// between tags directly inside an element whose own text the reader never looks at reads
// the same, so that is what gets tokenised. Empty where there is nothing to leave out, or
// where the bytes hold something this scan does not follow (another encoding, a DTD
// internal subset, markup it cannot place): those bytes are read as they are.
// An element more than maxDepth deep stops the scan at once: *tooDeepAt is then the offset
// of its start tag (else -1), so that the document is refused before any more of it is read.
QByteArray withoutLayout(const QByteArray& bytes, int maxDepth, qsizetype* tooDeepAt);

// The line of `original` (from 1) at a place in its withoutLayout() document, given as
// the count of UTF-16 characters before it (as the XML reader counts): the messages of a
// refusal name the lines of the file itself.
qint64 originalLine(const QByteArray& original, const QByteArray& compact, qint64 characters);

} // namespace kelvitan
