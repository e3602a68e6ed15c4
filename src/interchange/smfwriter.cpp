/*
 * Serialises a melody to MIDI bytes in file order: header, tempo chunk, then one chunk per melody
 * track. Events are gathered with absolute ticks in whatever order is handy; chunk() sorts them,
 * turns ticks into deltas and closes the track. The track ends are worked out before the tempo
 * chunk is written, because it takes the longest of them.
 */
#include "smfwriter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kelvitan {

namespace {

void put32(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Five bytes hold any 32-bit value at seven bits each. The lowest group is stored first and
// written last: 480 becomes 83 60.
void putVlq(QByteArray& out, quint32 v) {
    char buf[5];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while ((v >>= 7) != 0)
        buf[n++] = char((v & 0x7F) | 0x80);
    while (n > 0)
        out.append(buf[--n]);
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v & 0xFF));
    return b;
}

struct Event {
    long long tick;
    int order; // at one tick: endings first, then words, then beginnings
    QByteArray bytes;
};

QByteArray meta(int type, const QByteArray& data) {
    QByteArray e;
    e.append(char(0xFF)).append(char(type));
    putVlq(e, static_cast<quint32>(data.size()));
    e.append(data);
    return e;
}

// The track's events, then its End of Track at `end`: the length of the track, so that
// silence after its last note (closing rests) is kept.
QByteArray chunk(std::vector<Event> events, long long end) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    QByteArray body;
    long long tick = 0;
    for (const Event& e : events) {
        putVlq(body, static_cast<quint32>(std::clamp(e.tick - tick, 0LL, 0x0FFFFFFFLL)));
        body.append(e.bytes);
        tick = e.tick;
    }
    putVlq(body, static_cast<quint32>(std::clamp(end - tick, 0LL, 0x0FFFFFFFLL)));
    body.append(meta(0x2F, {}));
    QByteArray out("MTrk");
    put32(out, static_cast<quint32>(body.size()));
    return out + body;
}

} // namespace

QByteArray writeSmf(const MelodySource& source) {
    QByteArray out("MThd");
    put32(out, 6);
    const int tracks = 1 + static_cast<int>(source.tracks.size());
    // At most 15 bits, since a set top bit would mark the division as SMPTE time.
    const int tpq = std::clamp(source.ticksPerQuarter, 1, 0x7FFF);
    out.append(char(0)).append(char(1));
    out.append(char(tracks >> 8)).append(char(tracks));
    out.append(char(tpq >> 8)).append(char(tpq));

    std::vector<Event> head;
    if (!source.title.isEmpty())
        head.push_back({0, 0, meta(0x03, source.title.toUtf8())});
    const double bpm = source.tempoBpm.value_or(120.0);
    // The tempo field has 24 bits, hence the upper bound; the floor on bpm rules out dividing by
    // zero. 120 bpm gives 500000 microseconds a quarter, written as 07 A1 20.
    const long long us =
        std::clamp(std::llround(60'000'000.0 / std::max(bpm, 1e-3)), 1LL, 0xFFFFFFLL);
    head.push_back({0, 1, meta(0x51, bytes({int(us >> 16), int(us >> 8), int(us)}))});
    head.push_back({0, 2, meta(0x58, bytes({4, 2, 24, 8}))});
    const int fifths = std::clamp(source.keyFifths.value_or(0), -7, 7);
    // Flats are negative and go out as a two's complement byte: -3 is written as FD.
    head.push_back({0, 3, meta(0x59, bytes({fifths, 0}))});
    // Each track lasts to its end or to the end of its last note or rest; the tempo track
    // as long as the longest.
    std::vector<long long> ends;
    for (const MelodyTrack& t : source.tracks) {
        long long end = std::max(0LL, t.end.value_or(0));
        for (const MelodyNote& n : t.notes) {
            const bool note = n.pitch >= 0 && n.pitch <= 127;
            // These clamps must match those of the note loop below, where a pitched note lasts at
            // least one tick; otherwise End of Track could come before the last note off. A rest
            // may have length zero.
            end = std::max(end, std::max(0LL, n.onset) + std::max(note ? 1LL : 0LL, n.length));
        }
        ends.push_back(end);
    }
    out += chunk(std::move(head), ends.empty() ? 0 : *std::max_element(ends.begin(), ends.end()));

    for (std::size_t i = 0; i < source.tracks.size(); ++i) {
        const MelodyTrack& t = source.tracks[i];
        const int ch = t.channel >= 0 && t.channel < 16 ? t.channel : 0;
        std::vector<Event> ev;
        if (!t.name.isEmpty())
            ev.push_back({0, 0, meta(0x03, t.name.toUtf8())});
        if (t.program >= 0 && t.program < 128)
            ev.push_back({0, 1, bytes({0xC0 | ch, t.program})});
        for (const MelodyNote& n : t.notes) {
            if (n.pitch < 0 || n.pitch > 127)
                continue;
            const long long on = std::max(0LL, n.onset);
            const long long off = on + std::max(1LL, n.length);
            // Order 2 puts a note off ahead of a note on at the same tick. With one pitch sounding
            // from 0 to 480 and again from 480, the reverse order would silence the second note at
            // once.
            ev.push_back({off, 2, bytes({0x80 | ch, n.pitch, 64})});
            if (!n.lyric.isEmpty())
                ev.push_back({on, 3, meta(0x05, n.lyric.toUtf8())});
            ev.push_back({on, 4, bytes({0x90 | ch, n.pitch, kSmfVelocity})});
        }
        out += chunk(std::move(ev), ends[i]);
    }
    return out;
}

} // namespace kelvitan
