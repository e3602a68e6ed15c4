/*
 * Adds accompaniment to a finished MIDI file by patching its bytes: the track count in the header
 * is raised and new MTrk chunks are appended, while the existing chunks stay as they were. Each
 * chunk body is built in full first, because its length is written ahead of it. Event ticks are
 * rescaled to the division read from the header.
 */
#include "smfaccompaniment.h"

#include <algorithm>
#include <cmath>

namespace kelvitan {

namespace {

void put32(QByteArray& out, quint32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

// Seven-bit groups are collected lowest first and written in reverse, with the high bit set on all
// but the last byte: 200 becomes 81 48.
void putVlq(QByteArray& out, quint32 v) {
    char buf[4];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while ((v >>= 7) != 0 && n < 4)
        buf[n++] = char(0x80 | (v & 0x7F));
    while (n > 0)
        out.append(buf[--n]);
}

} // namespace

QByteArray withAccompaniment(const QByteArray& smf, const Accompaniment& acc) {
    if (acc.empty() || smf.size() < 14 || !smf.startsWith("MThd"))
        return smf;
    const auto u8 = [&](int i) { return int(static_cast<unsigned char>(smf[i])); };
    const int division = (u8(12) << 8) | u8(13);
    if ((division & 0x8000) != 0 || division == 0)
        return smf;
    const int tracks = int(std::min<std::size_t>(acc.tracks.size(), kMaxAccompanimentTracks));
    const int count = ((u8(10) << 8) | u8(11)) + tracks;
    if (count > 0xFFFF)
        return smf;
    QByteArray out = smf;
    out[10] = char(count >> 8);
    out[11] = char(count & 0xFF);
    const double scale = double(division) / kAccompanimentTicksPerQuarter;
    for (int t = 0; t < tracks; ++t) {
        QByteArray body;
        const QByteArray name = acc.tracks[std::size_t(t)].name.toUtf8();
        if (!name.isEmpty()) {
            body.append(char(0)).append(char(0xFF)).append(char(0x03));
            putVlq(body, quint32(name.size()));
            body += name;
        }
        long long at = 0;
        for (const AccompanimentEvent& e : acc.events) {
            if (e.track != t || !isChannelMessage(e.status, e.data1, e.data2))
                continue;
            // Events are taken in list order without sorting, so one that lies before its
            // predecessor is moved up to that tick; a delta time cannot be negative.
            const long long tick = std::max(at, std::llround(double(e.tick) * scale));
            putVlq(body, quint32(std::min(tick - at, 0x0FFFFFFFLL)));
            at = tick;
            body.append(char(e.status)).append(char(e.data1));
            if (dataBytes(e.status) == 2)
                body.append(char(e.data2));
        }
        body.append(char(0)).append(char(0xFF)).append(char(0x2F)).append(char(0));
        out += "MTrk";
        put32(out, quint32(body.size()));
        out += body;
    }
    return out;
}

} // namespace kelvitan
