#include "scorefile.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvitan {

namespace {

constexpr char kEndData[] = "enddata";
constexpr qsizetype kChunkBytes = 64 * 1024;
// Long enough for "kelvitan" with a stray CR, short enough to refuse a binary file at once.
constexpr qsizetype kHeaderBytes = 16;
// A code page 932 character takes at most two bytes.
constexpr qsizetype kMaxLineBytes = 2 * qsizetype(kMaxLineChars);

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(QStringView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Splits a device into lines at CR LF, LF or a lone CR, keeping only the start of an
// overlong line. The rest of such a line is skipped when the next line is asked for.
class LineSource {
  public:
    LineSource(QIODevice& dev, qint64 limit) : dev_(&dev), limit_(limit) {}
    // Bytes in memory are split where they are, without a copy.
    explicit LineSource(const QByteArray& bytes) : bytes_(bytes) {}

    // False at the end of the input. `cut` tells that the line held more than maxBytes.
    // The line stays valid until the next call; one that lies within what was read is not
    // copied.
    bool next(QByteArrayView& line, qsizetype maxBytes, bool& cut) {
        spanning_.resize(0); // keeps its memory for the next line
        line = {};
        cut = false;
        if (inCutLine_ && !skipRestOfLine())
            return false;
        if (afterCr_) {
            if (pos_ == buf_.size() && !fill())
                return false;
            if (buf_.at(pos_) == '\n')
                ++pos_;
            afterCr_ = false;
        }
        bool any = false;
        for (;;) {
            if (pos_ == buf_.size() && !fill()) {
                line = spanning_;
                return any;
            }
            const qsizetype end = findLineEnd();
            const qsizetype seg = (end < 0 ? buf_.size() : end) - pos_;
            const qsizetype room = maxBytes - spanning_.size();
            if (seg > room)
                cut = true;
            if (!any && end >= 0) { // the whole line at hand
                line = QByteArrayView(buf_.constData() + pos_, std::min(seg, room));
                afterCr_ = buf_.at(end) == '\r';
                pos_ = end + 1;
                return true;
            }
            any = true;
            spanning_.append(buf_.constData() + pos_, std::min(seg, room));
            line = spanning_;
            if (end >= 0) {
                afterCr_ = buf_.at(end) == '\r';
                pos_ = end + 1;
                return true;
            }
            pos_ = buf_.size();
            if (cut) {
                inCutLine_ = true;
                return true;
            }
        }
    }

    bool failed() const { return failed_; }
    // Bytes taken from the input so far; a CR LF may still owe its LF.
    qint64 consumed() const { return total_ - (buf_.size() - pos_); }
    // How many lines there can be at most, where the input is known in advance.
    qsizetype lineEndsAtMost() const {
        return dev_ ? 0 : bytes_.count('\n') + bytes_.count('\r') + 1;
    }
    // The input held more than kMaxScoreFileBytes; nothing past them was read.
    bool tooLarge() const { return tooLarge_; }

  private:
    // The first CR or LF from pos_, by the C library's search, which is several times
    // faster than a loop over the bytes.
    qsizetype findLineEnd() const {
        const char* from = buf_.constData() + pos_;
        const std::size_t n = std::size_t(buf_.size() - pos_);
        const void* lf = std::memchr(from, '\n', n);
        const std::size_t before = lf ? std::size_t(static_cast<const char*>(lf) - from) : n;
        const void* cr = std::memchr(from, '\r', before);
        const void* end = cr ? cr : lf;
        return end ? pos_ + (static_cast<const char*>(end) - from) : -1;
    }

    bool skipRestOfLine() {
        for (;;) {
            if (pos_ == buf_.size() && !fill())
                return false;
            const qsizetype end = findLineEnd();
            if (end >= 0) {
                afterCr_ = buf_.at(end) == '\r';
                pos_ = end + 1;
                inCutLine_ = false;
                return true;
            }
            pos_ = buf_.size();
        }
    }

    // Reads at most one byte past the limit in all, which tells a score that
    // fills them from a larger input: scanning a line for its end stays bounded.
    bool fill() {
        if (atEnd_)
            return false;
        if (!dev_) { // all at once, as far as the limit, then the end
            if (total_ > 0 || bytes_.isEmpty()) {
                atEnd_ = true;
                tooLarge_ = bytes_.size() > kMaxScoreFileBytes;
                buf_.clear();
                pos_ = 0;
                return false;
            }
            buf_ = bytes_.size() > kMaxScoreFileBytes ? bytes_.first(kMaxScoreFileBytes) : bytes_;
            total_ = buf_.size();
            pos_ = 0;
            return true;
        }
        const qint64 want = std::min<qint64>(kChunkBytes, limit_ + 1 - total_);
        buf_.resize(want);
        const qint64 n = dev_->read(buf_.data(), want);
        if (n > 0)
            total_ += n;
        if (n <= 0 || total_ > limit_) {
            failed_ = n < 0;
            tooLarge_ = total_ > limit_;
            atEnd_ = true;
            buf_.clear();
            pos_ = 0;
            return false;
        }
        buf_.resize(n);
        pos_ = 0;
        return true;
    }

    QIODevice* dev_ = nullptr;
    qint64 limit_ = kMaxScoreFileBytes;
    QByteArray bytes_;
    QByteArray buf_;
    QByteArray spanning_; // a line that runs across reads
    qsizetype pos_ = 0;
    qint64 total_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    bool tooLarge_ = false;
    bool afterCr_ = false;
    bool inCutLine_ = false;
};

ScoreLine parseScoreLine(QStringView text, bool& cut) {
    ScoreLine s;
    s.keysigIndex = keysigIndex(text.left(2));
    s.keysig = kKeysigCodes[static_cast<std::size_t>(s.keysigIndex)].toString();
    if (text.size() >= 3 && allDigits(text.mid(2, 4))) {
        // At most four digits, so the number cannot overflow.
        s.baseDuration = std::min(text.mid(2, 4).toInt(), kMaxBaseDuration);
        s.title = text.mid(6).toString();
    } else {
        s.baseDuration = kDefaultBaseDuration;
        // Written back, the title moves behind four digits; cut so that line still fits.
        cut = cut || text.size() - 2 > kMaxTitleChars;
        s.title = text.mid(2, kMaxTitleChars).toString();
    }
    return s;
}

// The short fields of a note are nearly always one of a few texts; handing out shared
// copies spares an allocation per field, the bulk of the cost of reading a file.
QString oneChar(QChar c) {
    static const std::array<QString, 128> ascii = [] {
        std::array<QString, 128> t;
        for (char16_t i = 0; i < 128; ++i)
            t[i] = QString(QChar(i));
        return t;
    }();
    return c.unicode() < ascii.size() ? ascii[c.unicode()] : QString(c);
}

QString twoDigits(QChar tens, QChar ones) {
    static const std::array<QString, 100> codes = [] {
        std::array<QString, 100> t;
        for (int i = 0; i < 100; ++i)
            t[std::size_t(i)] = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        return t;
    }();
    return codes[std::size_t((tens.unicode() - u'0') * 10 + (ones.unicode() - u'0'))];
}

FumenData parseNoteLine(QStringView t) {
    FumenData r;
    if (t.isEmpty())
        return r;
    r.setOnpu(oneChar(t[0]));
    const bool lengthIsNumber = t.size() >= 3 && isDigit(t[1]) && isDigit(t[2]);
    r.setLongcode(lengthIsNumber ? twoDigits(t[1], t[2]) : QStringLiteral("04"));
    r.setFuten(t.size() >= 4 && isDigit(t[3]) ? oneChar(t[3]) : QStringLiteral(" "));
    r.setUpdown(t.size() >= 5 && isDigit(t[4]) ? oneChar(t[4]) : QStringLiteral(" "));
    if (t.size() >= 6)
        r.setSong(t.mid(5).toString());
    else
        r.setSong(QStringLiteral(" "));
    return r;
}

// Which characters can stand in a field: those code page 932 holds but line breaks, asked
// of the codec once per character and kept: checking a text then costs one look-up a
// character, however long the text.
class WritableChars {
  public:
    // A line break cannot stand inside a field.
    WritableChars() { bmp_[u'\r'] = bmp_[u'\n'] = kNo; }

    // The quick test for the usual case: a character already found writable.
    bool knownWritable(char16_t u) const { return bmp_[u] == kYes; }

    bool writable(char32_t c) {
        if (c < 0x10000) {
            if (QChar::isSurrogate(c))
                return false; // a half of a pair alone
            std::uint8_t& known = bmp_[c];
            if (known == kUnknown)
                known = probe(c) ? kYes : kNo;
            return known == kYes;
        }
        const auto it = other_.find(c);
        if (it != other_.end())
            return it->second;
        return other_.emplace(c, probe(c)).first->second;
    }

  private:
    static constexpr std::uint8_t kUnknown = 0, kYes = 1, kNo = 2;

    bool probe(char32_t c) {
        if (!probe_)
            probe_.emplace(kScoreFileCodec, QStringConverter::Flag::Stateless);
        char16_t units[2] = {char16_t(c), 0};
        qsizetype len = 1;
        if (QChar::requiresSurrogates(c)) {
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
            len = 2;
        }
        (void)QByteArray(probe_->encode(QStringView(units, len)));
        const bool ok = !probe_->hasError();
        if (!ok)
            probe_.reset(); // an encoder's error stays set: the next one starts clean
        return ok;
    }

    std::array<std::uint8_t, 0x10000> bmp_{};
    std::unordered_map<char32_t, bool> other_;
    std::optional<QStringEncoder> probe_;
};

// The codecs are made once per thread: making one costs more than reading a small file.
struct Codecs {
    QStringDecoder decoder{kScoreFileCodec, QStringConverter::Flag::Stateless};
    // Given only text that WritableChars passed, so its error state never gets set.
    QStringEncoder encoder{kScoreFileCodec, QStringConverter::Flag::Stateless};
    WritableChars chars;
    std::vector<QChar> decoded; // the line last read
};

Codecs& codecs() {
    thread_local Codecs c;
    return c;
}

// Adds to `bad` every character of `text` that cannot stand in a line of the file, each
// once over all calls with the same `listed`.
void collectUnwritable(QStringView text, WritableChars& chars, QString& bad,
                       std::unordered_set<char32_t>& listed) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (chars.knownWritable(p[i])) {
            ++i;
            continue;
        }
        char32_t c = p[i];
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(p[i], p[i + 1]);
            len = 2;
        }
        if (!chars.writable(c) && listed.insert(c).second)
            bad.append(text.mid(i, len));
        i += len;
    }
}

ScoreFileRead readLines(LineSource& lines) {
    ScoreFileRead result;
    QStringDecoder& decoder = codecs().decoder;
    if (!decoder.isValid()) {
        result.readError = true;
        return result;
    }
    bool cut = false;
    // Into one buffer kept for the thread: a line read costs no allocation of its own,
    // only its lyric does.
    std::vector<QChar>& buffer = codecs().decoded;
    auto decode = [&decoder, &buffer, &cut](QByteArrayView bytes) {
        buffer.resize(std::size_t(decoder.requiredSpace(bytes.size())));
        QStringView text(buffer.data(), decoder.appendToBuffer(buffer.data(), bytes));
        if (text.size() > kMaxLineChars) {
            text.truncate(kMaxLineChars);
            cut = true;
        }
        return text;
    };

    QByteArrayView line;
    if (lines.next(line, kHeaderBytes, cut)) {
        if (cut || line != kScoreFileHeader)
            return result;
        // Where the program's own section after "enddata" begins, once that line is found.
        auto ended = [&lines, &line, &result] {
            if (line != kEndData)
                return false;
            result.afterEnddata = lines.consumed();
            return true;
        };
        if (lines.next(line, kMaxLineBytes, cut) && !ended()) {
            result.scoreLine = parseScoreLine(decode(line), cut);
            // No more notes than line ends: growing the list step by step would move every
            // note read so far each time.
            result.notes.reserve(
                std::size_t(std::min<qsizetype>(lines.lineEndsAtMost(), kMaxNotes + 1)));
            result.linesCut = cut;
            while (lines.next(line, kMaxLineBytes, cut) && !ended()) {
                if (result.notes.size() == std::size_t(kMaxNotes)) {
                    result.overLimit = true;
                    break;
                }
                result.notes.push_back(parseNoteLine(decode(line)));
                result.linesCut = result.linesCut || cut;
            }
        }
    }
    if (lines.failed() || lines.tooLarge()) {
        result.readError = lines.failed();
        result.tooLarge = lines.tooLarge();
        result.scoreLine.reset();
        result.notes.clear();
        return result;
    }
    result.accepted = true;
    return result;
}

} // namespace

ScoreFileRead readScoreFile(QIODevice& in, qint64 limit) {
    LineSource lines(in, limit);
    return readLines(lines);
}

ScoreFileRead readScoreFile(const QByteArray& bytes) {
    LineSource lines(bytes);
    return readLines(lines);
}

void applyScoreFile(const ScoreFileRead& read, Score& score) {
    if (!read.accepted)
        return;
    score.fumen.reset(); // which leaves notes 1 to 1000 as clearfumen would
    const int count = static_cast<int>(std::min(read.notes.size(), std::size_t(kMaxNotes)));
    for (int i = 0; i < count; ++i)
        score.fumen.set(i + 1, read.notes[static_cast<std::size_t>(i)]);
    score.onpusu = count;
    score.fumenno = 1;
}

ScoreFileWrite writeScoreFile(const Score& score, const ScoreFileAttributes& attrs) {
    ScoreFileWrite result;
    Codecs& c = codecs();
    if (!c.encoder.isValid())
        return result;

    const QString keysig =
        attrs.keysig.isEmpty() ? QStringLiteral("  ") : fitField(attrs.keysig, 2);
    const int base = std::clamp(attrs.baseDuration, 0, kMaxBaseDuration);
    const int count = std::clamp(score.onpusu, 0, kFumenLast);

    std::unordered_set<char32_t> listed;
    collectUnwritable(keysig, c.chars, result.unencodable, listed);
    collectUnwritable(attrs.title, c.chars, result.unencodable, listed);
    qsizetype length = 32 + keysig.size() + attrs.title.size();
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        for (const QString* field :
             {&r.onpu(), &r.longcode(), &r.futen(), &r.updown(), &r.song()}) {
            collectUnwritable(*field, c.chars, result.unencodable, listed);
            length += field->size();
        }
        length += 2;
    }
    if (!result.unencodable.isEmpty())
        return result;

    QString text;
    text.reserve(length);
    text += QLatin1String(kScoreFileHeader) + QLatin1String("\r\n");
    text += keysig + QStringLiteral("%1").arg(base, 4, 10, QLatin1Char('0')) + attrs.title +
            QLatin1String("\r\n");
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        // Field by field: a sum of texts would make a new text per note.
        text += r.onpu();
        text += r.longcode();
        text += r.futen();
        text += r.updown();
        text += r.song();
        text += QLatin1String("\r\n");
    }
    text += QLatin1String(kEndData) + QLatin1String("\r\n");
    result.bytes = c.encoder.encode(text);
    if (c.encoder.hasError()) {
        // Cannot happen after the check above; should it, nothing half-written is given out.
        c.encoder = QStringEncoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
        result.bytes.clear();
        return result;
    }
    result.ok = true;
    return result;
}

QString clipboardText(const Score& score) {
    const int count = std::clamp(score.onpusu, 0, kFumenLast);
    QString text;
    text.reserve(count * 4);
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        text += r.onpu();
        text += r.longcode();
        text += r.futen();
    }
    return text;
}

} // namespace kelvitan
