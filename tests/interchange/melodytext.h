#pragma once

#include "interchange/melody.h"
#include "score/fumendata.h"

#include <QStringList>
#include <vector>

namespace kelvitan::test {

// Records as compact words: key character ("_" for a rest), length code, "." when
// dotted, "#" or "b" for the accidental flag, the lyric in brackets.
inline QString recordsText(const std::vector<FumenData>& records) {
    QStringList words;
    for (const FumenData& r : records) {
        QString w = r.isRest() ? QStringLiteral("_") : r.onpu();
        w += r.longcode();
        if (r.isDotted())
            w += u'.';
        if (r.updown() == QLatin1String("1"))
            w += u'#';
        else if (r.updown() == QLatin1String("2"))
            w += u'b';
        if (!r.song().isEmpty())
            w += u'[' + r.song() + u']';
        words << w;
    }
    return words.join(u' ');
}

// One track of notes given as onset, length, pitch (ticks at 480 a quarter).
struct N {
    long long onset, length;
    int pitch;
};
inline MelodyTrack trackOf(const std::vector<N>& notes, int channel = 0, int program = -1,
                           const QString& name = {}) {
    MelodyTrack t;
    t.channel = channel;
    t.drums = channel == 9;
    t.program = program;
    t.name = name;
    for (const N& n : notes) {
        MelodyNote m;
        m.onset = n.onset;
        m.length = n.length;
        m.pitch = n.pitch;
        t.notes.push_back(m);
    }
    return t;
}

inline MelodySource sourceOf(std::vector<MelodyTrack> tracks) {
    MelodySource s;
    s.ticksPerQuarter = 480;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].origin = static_cast<int>(i);
    s.tracks = std::move(tracks);
    return s;
}

} // namespace kelvitan::test
