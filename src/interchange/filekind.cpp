#include "interchange/filekind.h"

#include "interchange/mxlcontainer.h"
#include "interchange/smfreader.h"
#include "score/scorefile.h"

#include <algorithm>
#include <string_view>

namespace kelvitan {

namespace {

bool xmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A UTF-16 head as single bytes: its markup is all ASCII, so every other character
// becomes a byte that no markup uses.
QByteArray narrowed(const QByteArray& units, bool bigEndian) {
    QByteArray out;
    out.reserve(units.size() / 2);
    for (qsizetype i = 0; i + 1 < units.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(units[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(units[bigEndian ? i + 1 : i]);
        out.append(hi == 0 && lo < 0x80 ? static_cast<char>(lo) : '\x80');
    }
    return out;
}

// Whether the first element after the prolog (declaration, processing instructions,
// comments, the DOCTYPE with any internal subset) is a MusicXML score. Markup cut off by
// the end of the head tells nothing, so it is not one.
bool startsMusicXmlScore(std::string_view s) {
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t at = s.find(end, i);
        i = at == std::string_view::npos ? s.size() + 1 : at + end.size();
        return i <= s.size();
    };
    while (true) {
        while (i < s.size() && xmlSpace(s[i]))
            ++i;
        const std::string_view rest = s.substr(std::min(i, s.size()));
        if (rest.starts_with("<?")) {
            if (!skipPast("?>"))
                return false;
        } else if (rest.starts_with("<!--")) {
            i += 4;
            if (!skipPast("-->"))
                return false;
        } else if (rest.starts_with("<!DOCTYPE")) {
            // Quoted identifiers and an internal subset may hold '>' of their own.
            i += 9;
            char quote = 0;
            int depth = 0;
            for (; i < s.size(); ++i) {
                const char c = s[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    --depth;
                } else if (c == '>' && depth <= 0) {
                    break;
                }
            }
            if (i >= s.size())
                return false;
            ++i;
        } else {
            for (std::string_view root : {"<score-partwise", "<score-timewise"})
                if (rest.starts_with(root)) {
                    if (rest.size() == root.size())
                        return false;
                    const char next = rest[root.size()];
                    return xmlSpace(next) || next == '>' || next == '/';
                }
            return false;
        }
    }
}

} // namespace

FileKind fileKindOf(const QByteArray& head) {
    if (looksLikeSmf(head))
        return FileKind::Midi;
    if (looksLikeZip(head))
        return FileKind::MusicXml;
    // The score file's header line, whatever the file is named.
    constexpr std::string_view kScoreHeader = kScoreFileHeader;
    if (head.startsWith(QByteArrayView(kScoreHeader.data(), qsizetype(kScoreHeader.size()))) &&
        (head.size() == qsizetype(kScoreHeader.size()) || head[kScoreHeader.size()] == '\r' ||
         head[kScoreHeader.size()] == '\n'))
        return FileKind::Score;
    QByteArray text;
    if (head.startsWith("\xEF\xBB\xBF"))
        text = head.mid(3);
    else if (head.startsWith("\xFF\xFE"))
        text = narrowed(head.mid(2), false);
    else if (head.startsWith("\xFE\xFF"))
        text = narrowed(head.mid(2), true);
    else
        text = head;
    return startsMusicXmlScore(std::string_view(text.constData(), std::size_t(text.size())))
               ? FileKind::MusicXml
               : FileKind::Other;
}

} // namespace kelvitan
