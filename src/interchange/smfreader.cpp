#include "smfreader.h"

#include "textdecode.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>
#include <utility>

namespace kelvitan {

namespace {

constexpr int kDefaultTempoUs = 500000; // 120 quarter notes a minute, the file's default
constexpr int kSmpteTicksPerQuarter = 480;
constexpr int kMaxVlqBytes = 4;

struct Failure {
    QString why;
};

// A timed text whose bytes are decoded later, together with every other text of the file.
struct RawText {
    long long tick;
    QByteArray bytes;
    int origin;
};

struct RawTrack {
    int origin = 0;
    std::optional<QByteArray> name;
    // channel -> notes, and the first program change of that channel
    std::map<int, std::vector<MelodyNote>> notes;
    std::map<int, int> programs;
    std::map<int, std::vector<MelodyControl>> controls;
    long long end = 0; // the tick of its End of Track (or of its last event)
};

struct RawFile {
    std::vector<RawTrack> tracks;
    std::vector<RawText> lyrics;
    std::vector<RawText> texts;
    std::optional<std::pair<long long, int>> firstTempo; // tick, microseconds a quarter
    std::vector<std::pair<long long, int>> tempos;       // every change, as read
    std::optional<std::pair<long long, int>> firstKey;   // tick, sharps (+) or flats (-)
    int notes = 0;                                       // in all tracks, up to the bound
};

// Why reading stopped: a text, or a function that makes it, so that the message costs
// nothing while the bytes are good.
template <typename Why> [[noreturn]] void fail(const Why& why) {
    if constexpr (std::is_invocable_v<Why>)
        throw Failure{why()};
    else
        throw Failure{QString(why)};
}

// Reads big-endian numbers and variable-length quantities inside [pos, end); every step
// checks the bytes left first.
class Bytes {
  public:
    Bytes(const QByteArray& b, qsizetype pos, qsizetype end) : b_(b), pos_(pos), end_(end) {}
    qsizetype left() const { return end_ - pos_; }
    qsizetype pos() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }
    int peek() const { return static_cast<unsigned char>(b_[pos_]); }
    template <typename Why> int byte(const Why& why) {
        if (atEnd())
            fail(why);
        return static_cast<unsigned char>(b_[pos_++]);
    }
    template <typename Why> long long number(int count, const Why& why) {
        if (left() < count)
            fail(why);
        long long v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | static_cast<unsigned char>(b_[pos_++]);
        return v;
    }
    long long vlq(const QString& where) {
        long long v = 0;
        for (int i = 0; i < kMaxVlqBytes; ++i) {
            const int c = byte(
                [&] { return QStringLiteral("%1の可変長数が途中で切れています。").arg(where); });
            v = (v << 7) | (c & 0x7F);
            if ((c & 0x80) == 0)
                return v;
        }
        fail([&] { return QStringLiteral("%1の可変長数が 4 バイトを超えています。").arg(where); });
    }
    template <typename Why> QByteArray take(long long count, const Why& why) {
        if (count > left())
            fail(why);
        QByteArray out = b_.mid(pos_, static_cast<qsizetype>(count));
        pos_ += static_cast<qsizetype>(count);
        return out;
    }
    template <typename Why> void skip(long long count, const Why& why) {
        if (count > left())
            fail(why);
        pos_ += static_cast<qsizetype>(count);
    }

  private:
    const QByteArray& b_;
    qsizetype pos_;
    qsizetype end_;
};

// What the accompaniment needs besides notes to sound as the file meant: programs with
// their banks (the drum kit), pitch bend, and the controllers of volume, pan, expression,
// modulation and the pedals.
bool keptForAccompaniment(int kind, int controller) {
    if (kind == 0xC0 || kind == 0xE0)
        return true;
    if (kind != 0xB0)
        return false;
    switch (controller) {
    case 0:
    case 1:
    case 7:
    case 10:
    case 11:
    case 32:
    case 64:
    case 66:
    case 67:
        return true;
    default:
        return false;
    }
}

void keepFirst(std::optional<std::pair<long long, int>>& slot, long long tick, int value) {
    if (!slot || tick < slot->first)
        slot = std::make_pair(tick, value);
}

// One track chunk's events: notes by channel, names, words, tempo and key.
void readTrack(Bytes in, int origin, RawFile& file) {
    RawTrack track;
    track.origin = origin;
    const QString where = QStringLiteral("トラック %1 ").arg(origin + 1);
    const QString cut = QStringLiteral("%1のイベントが途中で切れています。").arg(where);
    // Sounding notes by channel and pitch: index into that channel's list, oldest first.
    std::map<std::pair<int, int>, std::vector<std::size_t>> sounding;
    long long tick = 0;
    int status = 0;
    auto noteOff = [&](int ch, int pitch) {
        auto it = sounding.find({ch, pitch});
        if (it == sounding.end() || it->second.empty())
            return;
        MelodyNote& n = track.notes[ch][it->second.front()];
        n.length = tick - n.onset;
        it->second.erase(it->second.begin());
    };
    while (!in.atEnd()) {
        tick += in.vlq(where);
        if (in.atEnd())
            throw Failure{cut};
        int first = in.peek();
        if (first >= 0x80) {
            in.byte(cut);
            if (first < 0xF0)
                status = first;
        } else if (status == 0) {
            throw Failure{QStringLiteral("%1にステータスのないデータがあります。").arg(where)};
        } else {
            first = status; // running status: the byte is the first data byte
        }
        if (first < 0xF0) {
            const int kind = first & 0xF0;
            const int ch = first & 0x0F;
            const int a = in.byte(cut);
            const int b = (kind == 0xC0 || kind == 0xD0) ? 0 : in.byte(cut);
            if (a > 0x7F || b > 0x7F)
                throw Failure{QStringLiteral("%1に不正なデータバイトがあります。").arg(where)};
            if (kind == 0x90 && b > 0) {
                // The same key struck again ends the note it was sounding.
                noteOff(ch, a);
                if (++file.notes > kMaxMelodyNotes)
                    throw Failure{
                        QStringLiteral("音符が多すぎます（上限 %1 個）。").arg(kMaxMelodyNotes)};
                auto& list = track.notes[ch];
                MelodyNote n;
                n.onset = tick;
                n.pitch = a;
                n.velocity = b;
                list.push_back(n);
                sounding[{ch, a}].push_back(list.size() - 1);
            } else if (kind == 0x80 || kind == 0x90) {
                noteOff(ch, a);
            } else if (kind == 0xC0) {
                track.programs.emplace(ch, a);
            }
            if (keptForAccompaniment(kind, a))
                track.controls[ch].push_back(
                    {tick, std::uint8_t(first), std::uint8_t(a), std::uint8_t(b)});
            continue;
        }
        // The running status is kept past SysEx and meta events: a file that follows the
        // standard never needs it there, and one that relies on it reads as it was meant.
        if (first == 0xF0 || first == 0xF7) {
            const long long len = in.vlq(where);
            in.skip(len, [&] {
                return QStringLiteral("%1のシステムエクスクルーシブが %2 バイトを示していますが、"
                                      "残りは %3 バイトです。")
                    .arg(where)
                    .arg(len)
                    .arg(in.left());
            });
            continue;
        }
        if (first != 0xFF)
            throw Failure{QStringLiteral("%1に不明なステータス 0x%2 があります。")
                              .arg(where)
                              .arg(first, 2, 16, QLatin1Char('0'))};
        const int type = in.byte(cut);
        const long long len = in.vlq(where);
        const QByteArray data = in.take(len, [&] {
            return QStringLiteral("%1のメタイベントが %2 バイトを示していますが、残りは %3 "
                                  "バイトです。")
                .arg(where)
                .arg(len)
                .arg(in.left());
        });
        auto u8 = [&](int i) { return static_cast<unsigned char>(data[i]); };
        if (type == 0x2F)
            break;
        if ((type == 0x05 || type == 0x01) &&
            file.lyrics.size() + file.texts.size() >= std::size_t(kMaxMelodyNotes))
            throw Failure{QStringLiteral("歌詞などのテキストが多すぎます（上限 %1 個）。")
                              .arg(kMaxMelodyNotes)};
        if (type == 0x03 && !track.name)
            track.name = data;
        else if (type == 0x05)
            file.lyrics.push_back({tick, data, origin});
        else if (type == 0x01)
            file.texts.push_back({tick, data, origin});
        else if (type == 0x51 && data.size() >= 3) {
            const int us = (u8(0) << 16) | (u8(1) << 8) | u8(2);
            if (us > 0) {
                keepFirst(file.firstTempo, tick, us);
                file.tempos.emplace_back(tick, us);
            }
        } else if (type == 0x59 && data.size() >= 2)
            keepFirst(file.firstKey, tick, static_cast<signed char>(data[0]));
    }
    track.end = tick;
    // Notes still held when the track ends stop there.
    for (auto& [key, open] : sounding)
        for (std::size_t i : open) {
            MelodyNote& n = track.notes[key.first][i];
            n.length = std::max(0LL, tick - n.onset);
        }
    file.tracks.push_back(std::move(track));
}

RawFile readChunks(const QByteArray& bytes, int* format, int* division) {
    Bytes in(bytes, 0, bytes.size());
    if (bytes.size() < 4 || !bytes.startsWith("MThd"))
        throw Failure{QStringLiteral("先頭に MThd ヘッダーがありません。")};
    in.skip(4, QString());
    const QString shortHeader = QStringLiteral("ヘッダーが途中で切れています。");
    const long long headerLen = in.number(4, shortHeader);
    if (headerLen < 6)
        throw Failure{QStringLiteral("ヘッダーの長さ %1 は 6 より短すぎます。").arg(headerLen)};
    if (headerLen > in.left())
        throw Failure{shortHeader};
    Bytes header(bytes, in.pos(), in.pos() + static_cast<qsizetype>(headerLen));
    *format = static_cast<int>(header.number(2, shortHeader));
    const int count = static_cast<int>(header.number(2, shortHeader));
    *division = static_cast<int>(header.number(2, shortHeader));
    in.skip(headerLen, shortHeader);
    if (*format > 2)
        throw Failure{
            QStringLiteral("形式 %1 には対応していません（0、1、2 のみ）。").arg(*format)};
    if (count == 0)
        throw Failure{QStringLiteral("トラックがありません。")};
    if ((*division & 0x8000) == 0 && *division == 0)
        throw Failure{QStringLiteral("四分音符あたりのティック数が 0 です。")};
    if ((*division & 0x8000) != 0 &&
        ((*division & 0xFF) == 0 || (-(static_cast<signed char>(*division >> 8))) <= 0))
        throw Failure{QStringLiteral("SMPTE の時間単位が不正です。")};

    RawFile file;
    // A format 2 file holds independent patterns: the first is the song.
    const int wanted = *format == 2 ? 1 : count;
    int found = 0;
    while (found < wanted) {
        if (in.left() < 8)
            throw Failure{
                QStringLiteral("ヘッダーでは %1 トラックですが、%2 トラックで終わっています。")
                    .arg(count)
                    .arg(found)};
        const QByteArray id = in.take(4, QString());
        const long long len = in.number(4, QString());
        if (len > in.left())
            throw Failure{QStringLiteral("トラック %1 の長さ %2 バイトがファイルの残り %3 "
                                         "バイトを超えています。")
                              .arg(found + 1)
                              .arg(len)
                              .arg(in.left())};
        if (id == "MTrk") {
            readTrack(Bytes(bytes, in.pos(), in.pos() + static_cast<qsizetype>(len)), found, file);
            ++found;
        }
        in.skip(len, QString()); // chunks of other kinds are skipped by their length
    }
    return file;
}

bool karaokeHeader(const QByteArray& text) {
    return text.size() >= 2 && text[0] == '@' && text[1] >= 'A' && text[1] <= 'Z';
}

// The words that are sung: lyric events, or a karaoke file's text events from the track
// that holds most of them. Karaoke header lines ("@K", "@T"...) go, and so do the
// descriptions a track opens with ("notes", "lyric track", "0 sharps"): of a track's words
// up to its first note (within `together` ticks) only the last is kept, the one sung there.
std::vector<RawText> sungWords(const RawFile& file, bool fromTexts, long long together) {
    const std::vector<RawText>& all = fromTexts ? file.texts : file.lyrics;
    std::map<int, int> perTrack;
    for (const RawText& t : all)
        if (!karaokeHeader(t.bytes) && !t.bytes.startsWith('@'))
            ++perTrack[t.origin];
    int wordsTrack = -1, most = 0;
    for (const auto& [origin, count] : perTrack)
        if (count > most) {
            wordsTrack = origin;
            most = count;
        }
    std::optional<long long> firstNote;
    for (const RawTrack& t : file.tracks)
        for (const auto& [ch, notes] : t.notes)
            for (const MelodyNote& n : notes)
                if (!firstNote || n.onset < *firstNote)
                    firstNote = n.onset;

    std::vector<RawText> out;
    std::map<int, std::size_t> opening; // per track: where its last opening word is in out
    for (const RawText& t : all) {
        if (karaokeHeader(t.bytes) || (fromTexts && t.origin != wordsTrack))
            continue;
        QByteArray bare = t.bytes;
        bare.replace('/', "").replace('\\', "");
        if (firstNote && t.tick <= *firstNote + together && !bare.trimmed().isEmpty()) {
            const auto it = opening.find(t.origin);
            if (it != opening.end()) {
                out[it->second] = t;
                continue;
            }
            opening[t.origin] = out.size();
        }
        out.push_back(t);
    }
    return out;
}

} // namespace

bool looksLikeSmf(const QByteArray& head) {
    return head.startsWith("MThd");
}

QString karaokeWords(const QString& text) {
    if (text.startsWith(u'@'))
        return {};
    QString out = text;
    out.remove(u'/');
    out.remove(u'\\');
    return out;
}

MelodyRead readSmf(const QByteArray& bytes, bool karaoke) {
    MelodyRead result;
    int format = 0;
    int division = 0;
    RawFile file;
    try {
        file = readChunks(bytes, &format, &division);
    } catch (const Failure& f) {
        result.error = kSmfUnreadable.toString() + u'\n' + f.why;
        return result;
    }

    MelodySource& src = result.source;
    if (file.firstTempo)
        src.tempoBpm = 60'000'000.0 / file.firstTempo->second;
    if (file.firstKey)
        src.keyFifths = file.firstKey->second;

    // SMPTE time counts frames, that is real time: it becomes beats at the tempo in effect
    // at each moment, the default one until the file's first tempo event.
    const bool smpte = (division & 0x8000) != 0;
    struct Stretch {
        long long from; // frame ticks where this tempo starts
        double beats;   // quarter ticks reached there
        double perTick; // quarter ticks a frame tick at this tempo
    };
    std::vector<Stretch> tempoMap;
    if (smpte) {
        const int fps = -static_cast<signed char>(division >> 8);
        const double perSecond = (fps == 29 ? 29.97 : fps) * (division & 0xFF);
        auto rate = [&](int us) { return kSmpteTicksPerQuarter * 1'000'000.0 / (perSecond * us); };
        std::stable_sort(file.tempos.begin(), file.tempos.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        tempoMap.push_back({0, 0.0, rate(kDefaultTempoUs)});
        bool fromFile = false;
        for (const auto& [tick, us] : file.tempos) {
            const Stretch last = tempoMap.back();
            if (tick == last.from) {
                // Of several at one tick the first read counts, as for the score's tempo.
                if (!fromFile)
                    tempoMap.back().perTick = rate(us);
            } else {
                tempoMap.push_back(
                    {tick, last.beats + static_cast<double>(tick - last.from) * last.perTick,
                     rate(us)});
            }
            fromFile = true;
        }
        src.ticksPerQuarter = kSmpteTicksPerQuarter;
    } else {
        src.ticksPerQuarter = division;
    }
    // Bounded, so that no later sum of ticks can overflow.
    auto at = [&](long long t) {
        if (!smpte)
            return t;
        const auto it = std::upper_bound(tempoMap.begin(), tempoMap.end(), t,
                                         [](long long v, const Stretch& s) { return v < s.from; });
        const Stretch& s = *(it - 1); // the first starts at 0, and no tick is before it
        return std::llround(std::min(s.beats + static_cast<double>(t - s.from) * s.perTick, 1e15));
    };

    for (const RawText& t : file.texts)
        if (t.bytes.startsWith("@K"))
            karaoke = true;
    const bool fromTexts = file.lyrics.empty() && karaoke;
    const std::vector<RawText> words = sungWords(file, fromTexts, smpte ? 0 : division / 32);
    // A karaoke file's title line, for a file without a sequence name.
    QByteArray karaokeTitle;
    for (const std::vector<RawText>* list : {&file.texts, &file.lyrics})
        for (const RawText& t : *list)
            if (karaokeTitle.isEmpty() && t.bytes.startsWith("@T"))
                karaokeTitle = t.bytes.mid(2);

    // Every text of the file is decoded at once, so all agree on one codec.
    std::vector<QByteArray> raw;
    for (const RawTrack& t : file.tracks)
        raw.push_back(t.name.value_or(QByteArray()));
    for (const RawText& w : words)
        raw.push_back(w.bytes);
    raw.push_back(karaokeTitle);
    const std::vector<QString> texts = decodeTexts(raw);

    std::size_t next = 0;
    for (RawTrack& t : file.tracks) {
        const QString name = texts[next++];
        if (src.title.isEmpty() && t.origin > 0)
            src.title = texts.back().trimmed();
        if (src.title.isEmpty() && t.name)
            src.title = name.trimmed();
        for (auto& [ch, notes] : t.notes) {
            MelodyTrack track;
            track.name = name;
            track.origin = t.origin;
            track.channel = ch;
            track.drums = ch == 9;
            const auto prog = t.programs.find(ch);
            track.program = prog == t.programs.end() ? -1 : prog->second;
            track.notes = std::move(notes); // the largest part of a file: moved, not copied
            if (const auto c = t.controls.find(ch); c != t.controls.end())
                track.controls = c->second;
            track.end = at(t.end);
            if (smpte)
                for (MelodyNote& n : track.notes) {
                    const long long end = at(n.onset + n.length);
                    n.onset = at(n.onset);
                    n.length = end - n.onset;
                }
            if (smpte)
                for (MelodyControl& c : track.controls)
                    c.tick = at(c.tick);
            src.tracks.push_back(std::move(track));
        }
    }
    if (src.title.isEmpty())
        src.title = texts.back().trimmed();
    for (const RawText& w : words) {
        QString text = texts[next++];
        if (fromTexts)
            text = karaokeWords(text);
        if (!text.isEmpty())
            src.lyrics.push_back({at(w.tick), text, w.origin});
    }
    std::stable_sort(src.lyrics.begin(), src.lyrics.end(),
                     [](const MelodyLyric& a, const MelodyLyric& b) { return a.tick < b.tick; });
    result.ok = true;
    return result;
}

} // namespace kelvitan
