#pragma once

#include "midiapi/notewait.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kelvitan {

class MidiOutput;

// The model performance's clicks: a count-in, then one click on every
// quarter-note time of the score. Each click is due at a time reckoned from
// the onsets of the notes it falls in, so the beat stays with the notes
// whatever the waits and the tempo do.
class Metronome {
  public:
    using time_point = NoteClock::time_point;

    Metronome(MidiOutput& out, NoteClock& clock) : out_(out), clock_(clock) {}

    static constexpr int kCountIn = 4;
    static constexpr int kBeatsPerBar = 4;
    // Side stick on the General MIDI drum channel (10).
    static constexpr int kClickNote = 37;
    static constexpr int kAccentVelocity = 110; // the first of each four
    static constexpr int kBeatVelocity = 60;
    static constexpr std::uint32_t clickOn(int velocity) {
        return 0x99u + static_cast<std::uint32_t>(kClickNote) * 256u +
               static_cast<std::uint32_t>(velocity) * 65536u;
    }
    static constexpr std::uint32_t clickOff = 0x99u + kClickNote * 256u;
    // Program change to the standard kit on channel 10, sent before the count-in:
    // a synthesizer loads the kit then, not at the first click.
    static constexpr std::uint32_t drumKit = 0xC9u;

    // Counts in from now: kCountIn clicks a quarter note (baseDuration / 4 ms)
    // apart. After each click between() runs; false stops the count-in. The
    // result is when the first note is due, one quarter after the last click.
    std::optional<time_point> countIn(int baseDuration, const std::function<bool()>& between);
    // Holds a note or rest that lasts `wholes` whole notes from onset to end:
    // waits until end, clicking on every quarter-note time from onset on. The
    // first call after countIn is the score's first note, the first beat.
    void hold(time_point onset, time_point end, double wholes);
    // Ends the click that still sounds.
    void silence();

  private:
    void waitFor(time_point due);
    void click(bool accent);

    MidiOutput& out_;
    NoteClock& clock_;
    double position_ = 0.0; // whole notes from the first note
    long long nextBeat_ = 0;
    bool sounding_ = false;
};

} // namespace kelvitan
