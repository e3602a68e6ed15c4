#pragma once

#include "midiapi/midiinput.h"
#include "midiapi/notewait.h"
#include "sound/liveplay.h"

#include <QObject>
#include <optional>
#include <vector>

namespace kelvitan {

class Practice;

// What a key press and a key release do, for the computer's keys and a MIDI
// keyboard alike: the sound, lastkey, and the practice step of a release.
class KeyRouter final : public QObject {
    Q_OBJECT
  public:
    KeyRouter(LivePlay& live, Practice& practice, QObject* parent = nullptr);

    void keyDown(int virtualKey);
    void keyUp(int virtualKey);
    // A note on (velocity 0 is a note off) from the MIDI input.
    void midiNote(MidiNote played);
    // The input closed or went away with a key held: its note ends.
    void midiInputClosed();

    // A model performance waits out each note with user input held back; the
    // MIDI keys wait as well and are played, in order, in the pass after it.
    void holdMidi() { holding_ = true; }
    void stopHoldingMidi();
    void playHeldMidi();

  private:
    void play(MidiNote played);
    void released(const std::optional<KeyRelease>& release);

    LivePlay& live_;
    Practice& practice_;
    bool holding_ = false;
    std::vector<MidiNote> held_;
};

// The model performance's clock with the MIDI keys held like the computer's.
class MidiHoldingClock final : public NoteClock {
  public:
    MidiHoldingClock(NoteClock& inner, KeyRouter& router) : inner_(inner), router_(router) {}
    time_point now() override { return inner_.now(); }
    void waitUntil(time_point deadline) override;
    void runPendingEvents() override;

  private:
    NoteClock& inner_;
    KeyRouter& router_;
};

} // namespace kelvitan
