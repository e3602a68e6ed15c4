/*
 * Builds an accompaniment from chosen tracks of an imported piece. Channels already in use are
 * collected first, then each track is added with its controls and notes as events that carry the
 * track's index, with times counted from note 1 and rescaled to accompaniment ticks. Sorting and
 * the size limit come last, once the events of all tracks are together.
 */
#include "accompanimentimport.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvitan {

namespace {

// A part without a channel of its own plays on the first one no other part has taken.
int freeChannel(const std::set<int>& used) {
    // Channel 9 is skipped because General MIDI keeps it for drums, and channel 0 is not offered.
    // When the rest are taken, tracks share channel 1.
    for (int ch = 1; ch < 16; ++ch)
        if (ch != 9 && !used.count(ch))
            return ch;
    return 1;
}

} // namespace

std::vector<int> accompanimentCandidates(const MelodySource& source, int melody) {
    std::vector<int> out;
    for (std::size_t i = 0; i < source.tracks.size(); ++i) {
        const MelodyTrack& t = source.tracks[i];
        const bool notes = std::any_of(t.notes.begin(), t.notes.end(),
                                       [](const MelodyNote& n) { return n.pitch >= 0; });
        // The melody's own track counts only for its other voices; elsewhere a track holding
        // nothing but written rests does not count.
        if (int(i) == melody ? !t.otherVoices.empty() : notes || !t.otherVoices.empty())
            out.push_back(int(i));
    }
    return out;
}

AccompanimentImport accompanimentFromSource(const MelodySource& source, int melody,
                                            const std::vector<int>& chosen, long long startTick) {
    AccompanimentImport out;
    Accompaniment& acc = out.accompaniment;
    const int tpq = source.ticksPerQuarter > 0 ? source.ticksPerQuarter : 480;
    const double scale = double(kAccompanimentTicksPerQuarter) / tpq;
    // With 480 source ticks to a quarter, a tick 960 after the start becomes two accompaniment
    // quarters. Earlier ticks become 0, which is how controls before note 1 apply from the start.
    auto beat = [&](long long tick) {
        return std::max(0LL, std::llround(double(tick - startTick) * scale));
    };

    // Channels of all chosen tracks are reserved before one is handed out, so a track without a
    // channel cannot take that of a later track.
    std::set<int> used;
    for (int i : chosen)
        if (i >= 0 && i < int(source.tracks.size())) {
            const int ch = source.tracks[std::size_t(i)].channel;
            if (ch >= 0 && ch < 16)
                used.insert(ch);
        }
    std::vector<AccompanimentEvent> events;
    for (int i : chosen) {
        if (i < 0 || i >= int(source.tracks.size()) ||
            int(acc.tracks.size()) >= kMaxAccompanimentTracks)
            continue;
        const MelodyTrack& t = source.tracks[std::size_t(i)];
        int ch = t.channel;
        if (t.drums)
            ch = 9;
        else if (ch < 0 || ch > 15) {
            ch = freeChannel(used);
            used.insert(ch);
        }
        const int index = int(acc.tracks.size());
        acc.tracks.push_back({t.name.left(kMaxAccompanimentNameChars), ch});
        const auto status = [ch](int kind) { return std::uint8_t(kind | ch); };
        // The program field is used only when the track has no controls; otherwise the program has
        // to come from those controls.
        if (t.program >= 0 && t.program < 128 && t.controls.empty())
            events.push_back({0, index, status(0xC0), std::uint8_t(t.program), 0});
        for (const MelodyControl& c : t.controls) {
            // Keeps the kind of message but puts it on the track's final channel: 0xB2 on channel
            // 5 becomes 0xB5.
            const std::uint8_t s = std::uint8_t((c.status & 0xF0) | ch);
            if (isChannelMessage(s, c.data1, c.data2))
                events.push_back({beat(c.tick), index, s, c.data1, c.data2});
        }
        const std::vector<MelodyNote>& notes = i == melody ? t.otherVoices : t.notes;
        auto addNotes = [&](const std::vector<MelodyNote>& list) {
            for (const MelodyNote& n : list) {
                if (n.pitch < 0 || n.pitch > 127 || n.onset < startTick)
                    continue;
                const auto on = beat(n.onset);
                // The end is rounded from its own source tick, not from a rounded length, so notes
                // that touch in the source still touch. At least one tick keeps the note off after
                // its note on.
                const auto off = std::max(on + 1, beat(n.onset + std::max(0LL, n.length)));
                // A note on with velocity 0 means note off in MIDI, so 1 is the lowest value.
                const auto vel = std::uint8_t(std::clamp(n.velocity, 1, 127));
                events.push_back({on, index, status(0x90), std::uint8_t(n.pitch), vel});
                events.push_back({off, index, status(0x80), std::uint8_t(n.pitch), 0});
            }
        };
        addNotes(notes);
        if (i != melody)
            addNotes(t.otherVoices);
    }
    // Events were added track by track, so they must be sorted by time before the cut for the
    // earliest to be kept.
    sortAccompanimentEvents(events);
    if (events.size() > std::size_t(kMaxAccompanimentEvents)) {
        events.resize(std::size_t(kMaxAccompanimentEvents));
        out.cut = true;
    }
    acc.events = std::move(events);
    if (acc.empty())
        acc.tracks.clear();
    return out;
}

QString accompanimentSummary(const Accompaniment& accompaniment) {
    if (accompaniment.empty())
        return {};
    return QStringLiteral("伴奏: %1トラック").arg(accompaniment.soundingTracks());
}

} // namespace kelvitan
