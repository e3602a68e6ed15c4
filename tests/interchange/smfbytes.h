/*
 * Builds the bytes of MIDI files for the tests from small pieces. Events with their delta times
 * are joined into a body and closed with endOfTrack; track then takes the length from the finished
 * body, and the chunks follow a header. The values are not checked, so a test can also make
 * malformed files.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kelvitan::test {

// Small Standard MIDI Files spelled out byte by byte.
inline QByteArray raw(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// raw keeps the low eight bits of each value, so the shifted values need no masks.
inline QByteArray be32(quint32 v) {
    return raw({int(v >> 24), int(v >> 16), int(v >> 8), int(v)});
}

inline QByteArray header(int format, int tracks, int division) {
    return "MThd" + be32(6) +
           raw({format >> 8, format, tracks >> 8, tracks, division >> 8, division & 0xFF});
}

// A track chunk; claimed overrides the length written into it.
inline QByteArray track(const QByteArray& body, qint64 claimed = -1) {
    return "MTrk" + be32(static_cast<quint32>(claimed < 0 ? body.size() : claimed)) + body;
}

// Each byte takes seven bits, and all but the last carry the top bit: 500 is 3 * 128 + 116, so it
// becomes 0x83 0x74.
inline QByteArray vlq(quint32 v) {
    QByteArray out;
    out.prepend(static_cast<char>(v & 0x7F));
    while ((v >>= 7) != 0)
        out.prepend(static_cast<char>((v & 0x7F) | 0x80));
    return out;
}

inline QByteArray metaEvent(quint32 delta, int type, const QByteArray& data) {
    return vlq(delta) + raw({0xFF, type}) + vlq(static_cast<quint32>(data.size())) + data;
}

inline QByteArray endOfTrack() {
    return raw({0x00, 0xFF, 0x2F, 0x00});
}

// Events at absolute ticks (without their delta times), laid out in tick order.
struct At {
    quint32 tick;
    QByteArray event;
};
inline QByteArray timeline(std::vector<At> events) {
    // The sort is stable, so events at one tick keep the order they were given in.
    std::stable_sort(events.begin(), events.end(),
                     [](const At& a, const At& b) { return a.tick < b.tick; });
    QByteArray out;
    quint32 now = 0;
    for (const At& e : events) {
        out += vlq(e.tick - now) + e.event;
        now = e.tick;
    }
    return out;
}
inline QByteArray lyricEvent(const QByteArray& text) {
    return raw({0xFF, 0x05}) + vlq(static_cast<quint32>(text.size())) + text;
}

inline QByteArray cp932(const QString& text) {
    QStringEncoder enc("windows-31j");
    return enc.encode(text);
}

} // namespace kelvitan::test
