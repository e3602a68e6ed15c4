/*
 * Wraps Qt's XML stream reader for the MusicXML readers. Tokens are pulled through next(), which
 * keeps the depth and reports any error as Invalid, so the loops built on it end by themselves
 * after a failure. The reading methods start at a start tag and leave the cursor at the matching
 * end tag; callers depend on this to find the next sibling.
 */
#include "interchange/musicxmlcursor.h"

#include "interchange/musicxmlcompact.h"
#include "interchange/musicxmlreader.h"

#include <algorithm>
#include <cmath>

namespace kelvitan {

namespace {

// Characters one entity reference may expand to; a recursive entity stops here.
constexpr int kEntityExpansionLimit = 1024;

// Plain digits (nearly every number of a score) are summed directly: converting them is
// exact, and the general conversion costs several times as much.
double decimalValue(QStringView s) {
    const bool minus = !s.isEmpty() && s[0] == u'-';
    const QStringView digits = minus ? s.mid(1) : s;
    // Nine digits reach 999999999 at most, which fits an int. Longer numbers, and ones such as
    // "1.5", take the general conversion, which gives 0 for text that is no number.
    if (digits.isEmpty() || digits.size() > 9)
        return s.toDouble();
    int v = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return s.toDouble();
        v = v * 10 + (c.unicode() - u'0');
    }
    return minus ? -double(v) : double(v);
}

} // namespace

QString musicXmlTooDeep(qint64 line) {
    return QStringLiteral("%1行目：要素の入れ子が深すぎます（上限 %2 段）。")
        .arg(line)
        .arg(kMaxMusicXmlDepth);
}

// Both arrays are held by reference or pointer, so they must outlive the cursor.
MusicXmlCursor::MusicXmlCursor(const QByteArray& bytes, const QByteArray* original)
    : bytes_(bytes), original_(original) {
    input_.setData(bytes);
    input_.open(QIODevice::ReadOnly);
    xml_.setDevice(&input_);
    xml_.setEntityExpansionLimit(kEntityExpansionLimit);
}

// With an original this replays the document from its start, so it is meant for messages, not for
// use at each token.
qint64 MusicXmlCursor::line() const {
    return original_ ? originalLine(*original_, bytes_, xml_.characterOffset()) : xml_.lineNumber();
}

void MusicXmlCursor::fail(const QString& what) {
    if (!xml_.hasError())
        xml_.raiseError(what);
}

QString MusicXmlCursor::errorText() const {
    return xml_.error() == QXmlStreamReader::CustomError
               ? xml_.errorString()
               : QStringLiteral("%1行目：XMLとして正しくありません。%2")
                     .arg(line())
                     .arg(xml_.errorString());
}

QXmlStreamReader::TokenType MusicXmlCursor::next() {
    const QXmlStreamReader::TokenType t = xml_.readNext();
    if (t == QXmlStreamReader::StartElement) {
        if (++depth_ > kMaxMusicXmlDepth)
            fail(musicXmlTooDeep(line()));
    } else if (t == QXmlStreamReader::EndElement) {
        --depth_;
    }
    // When the depth check has just failed, t is still StartElement, so the error state decides
    // what is returned.
    return xml_.hasError() ? QXmlStreamReader::Invalid : t;
}

bool MusicXmlCursor::nextStartElement() {
    while (next() != QXmlStreamReader::Invalid) {
        // An end tag seen here is the parent's, provided that the caller consumed each child
        // whole.
        if (xml_.isEndElement() || xml_.isEndDocument())
            return false;
        if (xml_.isStartElement())
            return true;
    }
    return false;
}

void MusicXmlCursor::skip() {
    // d counts the open levels from the current element, which is already open, hence the start at
    // 1.
    for (int d = 1; d > 0 && next() != QXmlStreamReader::Invalid;) {
        if (xml_.isEndElement())
            --d;
        else if (xml_.isStartElement())
            ++d;
    }
}

QStringView MusicXmlCursor::textView() {
    // Child elements are left out of the text: "a<b>c</b>d" reads as "ad".
    buffer_.resize(0);
    for (;;) {
        const QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::Characters || t == QXmlStreamReader::EntityReference)
            buffer_ += xml_.text();
        else if (t == QXmlStreamReader::StartElement)
            skip();
        else if (t == QXmlStreamReader::EndElement || t == QXmlStreamReader::Invalid)
            return buffer_;
    }
}

double MusicXmlCursor::number() {
    double v = 0;
    if (next() == QXmlStreamReader::Characters)
        v = decimalValue(xml_.text().trimmed());
    // An empty element is already at its end tag, and skipping from there would run on into the
    // parent.
    if (!xml_.isEndElement())
        skip();
    return v;
}

int MusicXmlCursor::integer() {
    const double v = number();
    // The clamp comes before the cast because a double outside the range of int has no defined
    // conversion. Fractions are cut off: 3.7 gives 3.
    return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0;
}

} // namespace kelvitan
