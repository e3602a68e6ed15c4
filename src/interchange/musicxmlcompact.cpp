/*
 * Removes the whitespace between tags from a MusicXML document and maps a place in the shortened
 * copy back to a line of the original. The scan walks the bytes once, keeping a stack of the open
 * elements, and drops a blank run when the innermost one is on the list of layout elements.
 * Copying starts at the first dropped run, so an empty result tells the caller to go on with the
 * bytes it already has. A limit that is passed also gives an empty result, with the offset left in
 * the scan structure.
 */
#include "interchange/musicxmlcompact.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace kelvitan {

namespace {

// Elements whose own character data the reader never looks at: only their child elements
// count, so whitespace directly inside them is layout.
bool layoutOnly(std::string_view name) {
    static constexpr std::string_view names[] = {"note",
                                                 "pitch",
                                                 "notations",
                                                 "lyric",
                                                 "measure",
                                                 "part",
                                                 "attributes",
                                                 "key",
                                                 "time",
                                                 "clef",
                                                 "direction",
                                                 "direction-type",
                                                 "metronome",
                                                 "score-partwise",
                                                 "score-timewise",
                                                 "part-list",
                                                 "score-part",
                                                 "score-instrument",
                                                 "midi-instrument",
                                                 "identification",
                                                 "encoding",
                                                 "work",
                                                 "credit",
                                                 "time-modification",
                                                 "backup",
                                                 "forward",
                                                 "print",
                                                 "barline",
                                                 "defaults",
                                                 "unpitched"};
    // The sizes are compared first, so both first letters exist when they are read, and most names
    // are turned down without a full comparison.
    for (const std::string_view n : names)
        if (n.size() == name.size() && n[0] == name[0] && n == name)
            return true;
    return false;
}

bool xmlSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Bytes that end a tag name; bytes that matter inside a tag.
constexpr auto kNameEnd = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : std::string_view(" \n\r\t/><[\"'"))
        t[c] = true;
    return t;
}();
constexpr auto kInTag = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : std::string_view("><[\"'"))
        t[c] = true;
    return t;
}();

} // namespace

// The stack holds views into `bytes`, and `copied` trails `i`: everything from `copied` up to the
// next dropped run is appended in one piece.
QByteArray withoutLayout(const QByteArray& bytes, LayoutScan& scan) {
    scan.tooDeepAt = -1;
    scan.tooManyNotesAt = -1;
    int notes = 0;
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    const auto at = [&](qsizetype i, std::string_view s) {
        return n - i >= qsizetype(s.size()) && std::memcmp(p + i, s.data(), s.size()) == 0;
    };
    const auto find = [&](qsizetype from, std::string_view s) -> qsizetype {
        const auto pos = std::string_view(p, std::size_t(n)).find(s, std::size_t(from));
        return pos == std::string_view::npos ? -1 : qsizetype(pos);
    };
    // A UTF-8 mark is stepped over for the scan, but `copied` starts at 0, so it stays in the
    // result.
    qsizetype i = at(0, "\xEF\xBB\xBF") ? 3 : 0;
    if (n - i < 2 || p[i] != '<' || p[i + 1] == '\0') // UTF-16 or UTF-32 without a mark
        return {};
    if (at(i, "<?xml")) {
        const qsizetype end = find(i, "?>");
        if (end < 0)
            return {};
        const std::string_view decl(p + i, std::size_t(end - i));
        const auto enc = decl.find("encoding");
        // A declaration without an encoding goes on, as XML is then UTF-8. With one, the value
        // between the quotes must be utf-8 in any case of letters, since the scan compares single
        // bytes.
        if (enc != std::string_view::npos) {
            const auto quote = decl.find_first_of("\"'", enc);
            if (quote == std::string_view::npos)
                return {};
            const auto close = decl.find(decl[quote], quote + 1);
            if (close == std::string_view::npos)
                return {};
            if (QByteArrayView(decl.substr(quote + 1, close - quote - 1))
                    .compare("utf-8", Qt::CaseInsensitive) != 0)
                return {};
        }
        i = end + 2;
    }

    QByteArray out;
    qsizetype copied = 0; // bytes before this are in out, less what was left out
    struct Open {
        std::string_view name;
        bool layout;
    };
    std::vector<Open> open;
    open.reserve(32);
    while (i < n) {
        if (p[i] != '<') {
            // A run counts as layout only when it is blank right up to a '<'. Text with anything
            // else in it is kept whole, its leading blanks included, and blanks at the end of the
            // document stay too.
            qsizetype j = i;
            while (j < n && xmlSpace(p[j]))
                ++j;
            if (j < n && p[j] == '<') {
                if (!open.empty() && open.back().layout) {
                    // Bytes are only ever left out, so the input size is room enough for the whole
                    // result.
                    if (out.isEmpty())
                        out.reserve(n);
                    // In "<note>\n  <pitch>" the run starts at i = 6 and ends at j = 9: bytes 0 to
                    // 5 are appended and copying resumes at the '<' in 9.
                    out.append(p + copied, i - copied);
                    copied = j;
                }
            } else if (j < n) {
                const void* lt = std::memchr(p + j, '<', std::size_t(n - j));
                j = lt ? static_cast<const char*>(lt) - p : n;
            }
            i = j;
            continue;
        }
        if (i + 1 < n && (p[i + 1] == '!' || p[i + 1] == '?')) {
            // Comments, processing instructions and CDATA may hold '<' and '>' that are not
            // markup, so they are passed over whole. Another "<!" goes on to the tag code below,
            // where DOCTYPE is the one accepted.
            const std::string_view start = at(i, "<!--")        ? "<!--"
                                           : p[i + 1] == '?'    ? "<?"
                                           : at(i, "<![CDATA[") ? "<![CDATA["
                                                                : "";
            if (!start.empty()) {
                const std::string_view close = start == "<!--" ? "-->"
                                               : start == "<?" ? "?>"
                                                               : "]]>";
                const qsizetype end = find(i + qsizetype(start.size()), close);
                if (end < 0)
                    return {};
                i = end + qsizetype(close.size());
                continue;
            }
        }
        const bool endTag = i + 1 < n && p[i + 1] == '/';
        const qsizetype nameStart = i + 1 + (endTag ? 1 : 0);
        qsizetype k = nameStart;
        while (k < n && !kNameEnd[static_cast<unsigned char>(p[k])])
            ++k;
        if (k == nameStart)
            return {};
        const std::string_view name(p + nameStart, std::size_t(k - nameStart));
        char quote = 0;
        // A '>' inside a quoted attribute value does not end the tag, so the open quote is
        // tracked. A '[' outside quotes would open a DTD subset, which ends the scan.
        for (; k < n; ++k) {
            const char c = p[k];
            if (!quote && !kInTag[static_cast<unsigned char>(c)])
                continue;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '>') {
                break;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<' || c == '[') {
                return {};
            }
        }
        if (k >= n)
            return {};
        if (name[0] == '!') {
            if (name != "!DOCTYPE" || !open.empty())
                return {};
        } else if (endTag) {
            // The end tag has to close the innermost element, or the stack would no longer tell
            // which element a blank run is in.
            if (open.empty() || open.back().name != name)
                return {};
            open.pop_back();
        } else {
            // Notes are counted before the test for a self-closing tag, so an empty note element
            // counts as well. With maxNotes = 2 the third one stops the scan.
            if (name == "note" && ++notes > scan.maxNotes) {
                scan.tooManyNotesAt = i;
                return {};
            }
            // k is at the '>', so a '/' just before it marks an element without content, which
            // opens no level.
            if (p[k - 1] != '/') {
                if (qsizetype(open.size()) >= scan.maxDepth) {
                    scan.tooDeepAt = i;
                    return {};
                }
                open.push_back({name, layoutOnly(name)});
            }
        }
        i = k + 1;
    }
    // Nothing was dropped, so there is no point in a second copy of the same bytes.
    if (out.isEmpty())
        return {};
    out.append(p + copied, n - copied);
    return out;
}

// Finds the byte in the compact document first, then walks both documents together up to it,
// counting the line breaks of the original.
qint64 originalLine(const QByteArray& original, const QByteArray& compact, qint64 characters) {
    // Characters to bytes: a UTF-8 lead byte starts a character, four-byte ones are two.
    qsizetype target = 0;
    for (qint64 seen = 0; target < compact.size() && seen < characters; ++target) {
        const auto c = static_cast<unsigned char>(compact[target]);
        if ((c & 0xC0) != 0x80)
            seen += c >= 0xF0 ? 2 : 1;
    }
    // The compact bytes are the original ones less runs of whitespace, each run followed by
    // a '<' that is kept: a byte that differs is one left out.
    qint64 line = 1;
    // For "<note>\n<pitch>" against "<note><pitch>", six bytes match, then '\n' meets '<': only i
    // moves on and the line becomes 2. Breaks after the target are not counted.
    qsizetype i = 0;
    for (qsizetype j = 0; j < target && i < original.size(); ++i) {
        if (original[i] == compact[j])
            ++j;
        if (original[i] == '\n')
            ++line;
    }
    return line;
}

} // namespace kelvitan
