#include "scorefile.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace kelvitan {

namespace {

constexpr char kHeader[] = "kelvitan";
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
    explicit LineSource(QIODevice& dev) : dev_(dev) {}

    // False at the end of the input. `cut` tells that the line held more than maxBytes.
    bool next(QByteArray& line, qsizetype maxBytes, bool& cut) {
        line.clear();
        cut = false;
        if (inCutLine_ && !skipRestOfLine())
            return false;
        if (afterCr_) {
            if (pos_ == buf_.size() && !fill())
                return false;
            if (buf_[pos_] == '\n')
                ++pos_;
            afterCr_ = false;
        }
        bool any = false;
        for (;;) {
            if (pos_ == buf_.size() && !fill())
                return any;
            any = true;
            const qsizetype end = findLineEnd();
            const qsizetype seg = (end < 0 ? buf_.size() : end) - pos_;
            const qsizetype room = maxBytes - line.size();
            if (seg > room)
                cut = true;
            line.append(buf_.constData() + pos_, std::min(seg, room));
            if (end >= 0) {
                afterCr_ = buf_[end] == '\r';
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

  private:
    qsizetype findLineEnd() const {
        const char* data = buf_.constData();
        for (qsizetype i = pos_; i < buf_.size(); ++i) {
            if (data[i] == '\n' || data[i] == '\r')
                return i;
        }
        return -1;
    }

    bool skipRestOfLine() {
        for (;;) {
            if (pos_ == buf_.size() && !fill())
                return false;
            const qsizetype end = findLineEnd();
            if (end >= 0) {
                afterCr_ = buf_[end] == '\r';
                pos_ = end + 1;
                inCutLine_ = false;
                return true;
            }
            pos_ = buf_.size();
        }
    }

    bool fill() {
        if (atEnd_)
            return false;
        buf_.resize(kChunkBytes);
        const qint64 n = dev_.read(buf_.data(), kChunkBytes);
        if (n <= 0) {
            failed_ = n < 0;
            atEnd_ = true;
            buf_.clear();
            pos_ = 0;
            return false;
        }
        buf_.resize(n);
        pos_ = 0;
        return true;
    }

    QIODevice& dev_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    bool afterCr_ = false;
    bool inCutLine_ = false;
};

ScoreLine parseScoreLine(const QString& text) {
    ScoreLine s;
    s.keysigIndex = keysigIndex(QStringView(text).left(2));
    s.keysig = kKeysigCodes[static_cast<std::size_t>(s.keysigIndex)].toString();
    if (text.size() >= 3 && allDigits(QStringView(text).mid(2, 4))) {
        // At most four digits, so the number cannot overflow.
        s.baseDuration = std::min(QStringView(text).mid(2, 4).toInt(), kMaxBaseDuration);
        s.title = text.mid(6);
    } else {
        s.baseDuration = kDefaultBaseDuration;
        // Written back, the title moves behind four digits; cut so that line still fits.
        s.title = text.mid(2, kMaxLineChars - 6);
    }
    return s;
}

FumenData parseNoteLine(QString text) {
    FumenData r;
    if (text.isEmpty())
        return r;
    r.setOnpu(text.left(1));
    const bool lengthIsNumber = text.size() >= 3 && isDigit(text[1]) && isDigit(text[2]);
    r.setLongcode(lengthIsNumber ? text.mid(1, 2) : QStringLiteral("04"));
    r.setFuten(text.size() >= 4 && isDigit(text[3]) ? QString(text[3]) : QStringLiteral(" "));
    r.setUpdown(text.size() >= 5 && isDigit(text[4]) ? QString(text[4]) : QStringLiteral(" "));
    if (text.size() >= 6)
        r.setSong(text.remove(0, 5));
    else
        r.setSong(QStringLiteral(" "));
    return r;
}

bool hasLineBreak(QStringView s) {
    return s.contains(u'\r') || s.contains(u'\n');
}

// Adds to `bad` every character of `text` that cannot stand in a line of the file. Each
// character gets an encoder of its own, since an encoder's error stays set.
void collectUnwritable(QStringView text, QString& bad) {
    QStringEncoder whole(kScoreFileCodec, QStringConverter::Flag::Stateless);
    (void)QByteArray(whole.encode(text));
    if (!whole.hasError() && !hasLineBreak(text))
        return;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QStringView ch = text.mid(i, len);
        i += len;
        bool writable = ch != u"\r" && ch != u"\n";
        if (writable) {
            QStringEncoder enc(kScoreFileCodec, QStringConverter::Flag::Stateless);
            (void)QByteArray(enc.encode(ch));
            writable = !enc.hasError();
        }
        if (!writable && !bad.contains(ch))
            bad.append(ch);
    }
}

} // namespace

ScoreFileRead readScoreFile(QIODevice& in) {
    ScoreFileRead result;
    QStringDecoder decoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        result.readError = true;
        return result;
    }
    auto decode = [&decoder](const QByteArray& bytes) {
        QString text = decoder.decode(bytes);
        if (text.size() > kMaxLineChars)
            text.truncate(kMaxLineChars);
        return text;
    };

    LineSource lines(in);
    QByteArray line;
    bool cut = false;
    if (lines.next(line, kHeaderBytes, cut)) {
        if (cut || line != kHeader)
            return result;
        if (lines.next(line, kMaxLineBytes, cut) && line != kEndData) {
            result.scoreLine = parseScoreLine(decode(line));
            while (lines.next(line, kMaxLineBytes, cut) && line != kEndData) {
                if (result.notes.size() == std::size_t(kMaxNotes)) {
                    result.overLimit = true;
                    break;
                }
                result.notes.push_back(parseNoteLine(decode(line)));
            }
        }
    }
    if (lines.failed()) {
        result.readError = true;
        return result;
    }
    result.accepted = true;
    return result;
}

ScoreFileRead readScoreFile(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readScoreFile(buffer);
}

void applyScoreFile(const ScoreFileRead& read, Score& score) {
    if (!read.accepted)
        return;
    score.fumen.reset();
    score.fumen.clearfumen();
    const int count = static_cast<int>(std::min(read.notes.size(), std::size_t(kMaxNotes)));
    for (int i = 0; i < count; ++i)
        score.fumen.set(i + 1, read.notes[static_cast<std::size_t>(i)]);
    score.onpusu = count;
    score.fumenno = 1;
}

ScoreFileWrite writeScoreFile(const Score& score, const ScoreFileAttributes& attrs) {
    ScoreFileWrite result;
    QStringEncoder enc(kScoreFileCodec, QStringConverter::Flag::Stateless);
    if (!enc.isValid())
        return result;

    const QString keysig =
        attrs.keysig.isEmpty() ? QStringLiteral("  ") : fitField(attrs.keysig, 2);
    const int base = std::clamp(attrs.baseDuration, 0, kMaxBaseDuration);
    const int count = std::clamp(score.onpusu, 0, kFumenLast);

    QString text;
    text.reserve(32 + keysig.size() + attrs.title.size() + count * 8);
    bool lineBreakInField = hasLineBreak(keysig) || hasLineBreak(attrs.title);
    text += QLatin1String(kHeader) + QLatin1String("\r\n");
    text += keysig + QStringLiteral("%1").arg(base, 4, 10, QLatin1Char('0')) + attrs.title +
            QLatin1String("\r\n");
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        const qsizetype start = text.size();
        text += r.onpu() + r.longcode() + r.futen() + r.updown() + r.song();
        lineBreakInField = lineBreakInField || hasLineBreak(QStringView(text).mid(start));
        text += QLatin1String("\r\n");
    }
    text += QLatin1String(kEndData) + QLatin1String("\r\n");

    QByteArray bytes = enc.encode(text);
    if (!enc.hasError() && !lineBreakInField) {
        result.ok = true;
        result.bytes = std::move(bytes);
        return result;
    }
    collectUnwritable(keysig, result.unencodable);
    collectUnwritable(attrs.title, result.unencodable);
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        for (const QString* field : {&r.onpu(), &r.longcode(), &r.futen(), &r.updown(), &r.song()})
            collectUnwritable(*field, result.unencodable);
    }
    return result;
}

QString clipboardText(const Score& score) {
    const int count = std::clamp(score.onpusu, 0, kFumenLast);
    QString text;
    text.reserve(count * 4);
    for (int i = 1; i <= count; ++i) {
        const FumenData& r = score.fumen.at(i);
        text += r.onpu() + r.longcode() + r.futen();
    }
    return text;
}

} // namespace kelvitan
