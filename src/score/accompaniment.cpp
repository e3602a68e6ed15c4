/*
 * Converts an accompaniment to and from its text section: a header with version and counts, a line
 * per track, a line per event with its bytes in hex, and an end word. Reading is strict: the
 * section passes through SectionLines, fields and number, and a fault drops what was parsed before
 * it. Writing is lenient: it skips events the reader would refuse, raises ticks that run backwards
 * and puts "?" for characters it cannot encode. Both sides share the limits and isChannelMessage,
 * so a change there affects both. Tracks and channels count from 1 in the text and from 0 in
 * memory.
 */
#include "accompaniment.h"

#include "scorefile.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <optional>
#include <set>

namespace kelvitan {

namespace {

constexpr char kHeaderWord[] = "accompaniment";
constexpr char kTrackWord[] = "track";
constexpr char kEndWord[] = "endaccompaniment";
constexpr int kVersion = 1;
// The longest line the writer makes: a track line with its name at two bytes a character.
constexpr qsizetype kMaxSectionLineBytes = 16 + 2 * kMaxAccompanimentNameChars;
// No beat lies further out: a thousand whole notes at the finest grid and then some.
constexpr long long kMaxTick = 1'000'000'000LL;
// Every line at its longest: enough for the whole section, and a bound for the device.
constexpr qint64 kMaxSectionBytes =
    qint64(kMaxAccompanimentTracks + 3) * (kMaxSectionLineBytes + 2) +
    qint64(kMaxAccompanimentEvents) * 32;

// The rank within one tick. A note off must precede a note on of the same pitch, or it would end
// the new note at once.
int order(const AccompanimentEvent& e) {
    if (e.isNoteOff())
        return 0;
    return e.isNoteOn() ? 2 : 1;
}

// Plain digits only: a sign or a blank is refused, leading zeros pass. Ten digits, as many as
// kMaxTick has, cannot overflow a long long.
std::optional<long long> number(QByteArrayView s, long long max) {
    if (s.isEmpty() || s.size() > 10)
        return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return std::nullopt;
    return v;
}

// Upper case only, the form the writer uses; "a" gives -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits at CR LF, LF or a lone CR; a line longer than the writer's longest is refused.
class SectionLines {
  public:
    // Only a view is kept, so the bytes must outlive this object and the lines it hands out.
    explicit SectionLines(QByteArrayView bytes) : b_(bytes) {
        // The "enddata" line may have ended with a CR whose LF is the first byte here.
        if (!b_.isEmpty() && b_.front() == '\n')
            pos_ = 1;
    }
    // false at the end; `tooLong` when the line exceeds the bound.
    bool next(QByteArrayView& line, bool& tooLong) {
        tooLong = false;
        if (pos_ >= b_.size())
            return false;
        qsizetype end = pos_;
        while (end < b_.size() && b_[end] != '\r' && b_[end] != '\n')
            ++end;
        line = b_.sliced(pos_, end - pos_);
        tooLong = line.size() > kMaxSectionLineBytes;
        pos_ = end;
        // Taking a CR and then an LF makes CR LF one line end; LF CR counts as two, with an empty
        // line between.
        if (pos_ < b_.size() && b_[pos_] == '\r')
            ++pos_;
        if (pos_ < b_.size() && b_[pos_] == '\n')
            ++pos_;
        ++number_;
        return true;
    }
    // Counts from 1. When the input ends early, it stays at the last line there was.
    int lineNumber() const { return number_; }

  private:
    QByteArrayView b_;
    qsizetype pos_ = 0;
    int number_ = 0;
};

// Splits at single blanks: "track 10 Grand Piano" with count 3 gives "track", "10" and "Grand
// Piano". A short line gives fewer fields, so callers check the size before indexing.
std::vector<QByteArrayView> fields(QByteArrayView line, int count) {
    // The last field runs to the end of the line (a name may hold blanks).
    std::vector<QByteArrayView> out;
    qsizetype pos = 0;
    while (int(out.size()) + 1 < count) {
        const qsizetype sp = line.indexOf(' ', pos);
        if (sp < 0)
            break;
        out.push_back(line.sliced(pos, sp - pos));
        pos = sp + 1;
    }
    out.push_back(line.sliced(pos));
    return out;
}

} // namespace

// The set counts a track once, however many notes it has.
int Accompaniment::soundingTracks() const {
    std::set<int> with;
    for (const AccompanimentEvent& e : events)
        if (e.isNoteOn())
            with.insert(e.track);
    return int(with.size());
}

// The mask drops the channel: 0xC9 becomes 0xC0 and takes one byte, 0x95 becomes 0x90 and takes
// two. Values that are no channel status also give 2, so the range needs its own check.
int dataBytes(std::uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// System messages, from 0xF0 up, are refused. A message with one data byte must have data2 at 0,
// so message() packs no stray byte.
bool isChannelMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return status >= 0x80 && status <= 0xEF && data1 <= 0x7F && data2 <= 0x7F &&
           (dataBytes(status) == 2 || data2 == 0);
}

void sortAccompanimentEvents(std::vector<AccompanimentEvent>& events) {
    // Stability matters for events of equal rank: a bank select has to stay ahead of the program
    // change it applies to.
    std::stable_sort(events.begin(), events.end(),
                     [](const AccompanimentEvent& a, const AccompanimentEvent& b) {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         return order(a) < order(b);
                     });
}

AccompanimentRead readAccompaniment(QByteArrayView section) {
    AccompanimentRead result;
    SectionLines lines(section);
    QByteArrayView line;
    bool tooLong = false;
    // Text after "enddata" that is not ours (a note someone typed) is left alone.
    if (!lines.next(line, tooLong) || !line.startsWith(QByteArray(kHeaderWord) + ' ') || tooLong)
        return result;
    result.present = true;
    // Clears the tracks and events gathered so far, so a caller never sees half a section.
    auto damaged = [&result, &lines] {
        result.ok = false;
        result.line = lines.lineNumber();
        result.accompaniment = {};
        return result;
    };
    // Surplus text ends up in the fourth field, where number refuses it: "3 4" holds a blank.
    const auto head = fields(line, 4);
    if (head.size() != 4 || head[0] != kHeaderWord)
        return damaged();
    const auto version = number(head[1], 1000);
    const auto trackCount = number(head[2], kMaxAccompanimentTracks);
    const auto eventCount = number(head[3], kMaxAccompanimentEvents);
    if (!version || *version != kVersion || !trackCount || !eventCount)
        return damaged();

    Accompaniment& acc = result.accompaniment;
    QStringDecoder decoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
    for (long long t = 0; t < *trackCount; ++t) {
        if (!lines.next(line, tooLong) || tooLong)
            return damaged();
        const auto f = fields(line, 3);
        if (f.size() != 3 || f[0] != kTrackWord)
            return damaged();
        const auto channel = number(f[1], 16);
        if (!channel || *channel < 1)
            return damaged();
        QString name = decoder.decode(f[2]);
        if (decoder.hasError()) {
            decoder = QStringDecoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
            return damaged();
        }
        acc.tracks.push_back({name.left(kMaxAccompanimentNameChars), int(*channel) - 1});
    }
    // The count was checked against kMaxAccompanimentEvents above, so a false header cannot demand
    // a huge reservation.
    acc.events.reserve(std::size_t(*eventCount));
    long long last = 0;
    for (long long i = 0; i < *eventCount; ++i) {
        if (!lines.next(line, tooLong) || tooLong)
            return damaged();
        const auto f = fields(line, 3);
        if (f.size() != 3)
            return damaged();
        const auto tick = number(f[0], kMaxTick);
        const auto track = number(f[1], *trackCount);
        // Equal ticks pass, a lower one is damage. With no tracks declared, no track number can
        // pass.
        if (!tick || *tick < last || !track || *track < 1)
            return damaged();
        const QByteArrayView hex = f[2];
        if (hex.size() != 4 && hex.size() != 6)
            return damaged();
        // A message with one data byte leaves the third byte at 0, as isChannelMessage requires.
        std::uint8_t bytes[3] = {0, 0, 0};
        for (qsizetype k = 0; k < hex.size(); k += 2) {
            // The size is 4 or 6, so k + 1 stays inside the field.
            const int hi = hexDigit(hex[k]), lo = hexDigit(hex[k + 1]);
            if (hi < 0 || lo < 0)
                return damaged();
            bytes[k / 2] = std::uint8_t(hi * 16 + lo);
        }
        // The length must fit the status: "C005" passes, "C00500" has a byte too many.
        if (hex.size() / 2 != 1 + dataBytes(bytes[0]) ||
            !isChannelMessage(bytes[0], bytes[1], bytes[2]))
            return damaged();
        acc.events.push_back({*tick, int(*track) - 1, bytes[0], bytes[1], bytes[2]});
        last = *tick;
    }
    // An overlong line cannot equal the end word, so tooLong needs no test here.
    if (!lines.next(line, tooLong) || line != kEndWord)
        return damaged();
    return result;
}

AccompanimentRead readAccompaniment(QIODevice& in) {
    // One byte more than a section can hold tells a damaged one from a full one.
    const QByteArray bytes = in.read(kMaxSectionBytes + 1);
    if (bytes.size() > kMaxSectionBytes) {
        AccompanimentRead r = readAccompaniment(QByteArrayView(bytes).first(kMaxSectionBytes));
        if (r.present && r.ok)
            return r; // complete within the bound; what follows is not ours
        r.present = true;
        r.ok = false;
        r.accompaniment = {};
        return r;
    }
    return readAccompaniment(QByteArrayView(bytes));
}

QByteArray writeAccompaniment(const Accompaniment& acc) {
    // Only events count: tracks without any events are not written.
    if (acc.empty())
        return {};
    QByteArray out;
    out.reserve(qsizetype(acc.events.size()) * 16 + 64);
    const int tracks = int(std::min<std::size_t>(acc.tracks.size(), kMaxAccompanimentTracks));
    // The header states the number of events ahead of them, so they are counted first. This test
    // must match the one in the writing loop, or the reader would find a wrong count.
    std::size_t events = 0;
    for (const AccompanimentEvent& e : acc.events)
        if (e.track >= 0 && e.track < tracks && isChannelMessage(e.status, e.data1, e.data2) &&
            e.tick >= 0 && e.tick <= kMaxTick && events < std::size_t(kMaxAccompanimentEvents))
            ++events;
    out += QByteArray(kHeaderWord) + ' ' + QByteArray::number(kVersion) + ' ' +
           QByteArray::number(tracks) + ' ' + QByteArray::number(qulonglong(events)) + "\r\n";
    QStringEncoder encoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
    for (int t = 0; t < tracks; ++t) {
        const AccompanimentTrack& tr = acc.tracks[std::size_t(t)];
        QByteArray name;
        // Encoding one character at a time confines a failure to that character.
        for (QChar c : tr.name.left(kMaxAccompanimentNameChars)) {
            // Lone halves of pairs and line breaks cannot stand in the line either.
            QByteArray one = c.isSurrogate() || c == u'\r' || c == u'\n'
                                 ? QByteArray()
                                 : QByteArray(encoder.encode(QStringView(&c, 1)));
            if (encoder.hasError() || one.isEmpty()) {
                // The error state stays set, so a fresh encoder is needed or the following
                // characters would fail too.
                encoder = QStringEncoder(kScoreFileCodec, QStringConverter::Flag::Stateless);
                one = "?";
            }
            name += one;
        }
        // A channel outside 0 to 15 is moved to the nearest end: 20 is written as 16.
        out += QByteArray(kTrackWord) + ' ' +
               QByteArray::number(std::clamp(tr.channel, 0, 15) + 1) + ' ' + name + "\r\n";
    }
    long long last = 0;
    std::size_t written = 0;
    char hex[7];
    for (const AccompanimentEvent& e : acc.events) {
        if (written == events)
            break;
        if (e.track < 0 || e.track >= tracks || !isChannelMessage(e.status, e.data1, e.data2) ||
            e.tick < 0 || e.tick > kMaxTick)
            continue;
        // Ticks 0, 480, 240 are written as 0, 480, 480.
        const long long tick = std::max(e.tick, last); // the reader wants them in order
        last = tick;
        // A program change has n = 2 and gives four hex digits, such as "C005".
        const int n = 1 + dataBytes(e.status);
        const std::uint8_t b[3] = {e.status, e.data1, e.data2};
        for (int k = 0; k < n; ++k) {
            hex[2 * k] = "0123456789ABCDEF"[b[k] >> 4];
            hex[2 * k + 1] = "0123456789ABCDEF"[b[k] & 15];
        }
        out += QByteArray::number(tick) + ' ' + QByteArray::number(e.track + 1) + ' ' +
               QByteArray(hex, 2 * n) + "\r\n";
        ++written;
    }
    out += QByteArray(kEndWord) + "\r\n";
    return out;
}

} // namespace kelvitan
