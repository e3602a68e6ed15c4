#pragma once

#include "midiapi/midiinput.h"
#include "midiapi/notewait.h"
#include "sound/liveplay.h"

#include <QObject>
#include <chrono>
#include <functional>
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
    // When the key being pressed was pressed, on the steady clock (the key
    // filter's answer); without it, now.
    void setKeyTime(std::function<std::chrono::steady_clock::time_point()> when) {
        keyTime_ = std::move(when);
    }
    void keyUp(int virtualKey);
    // A note on (velocity 0 is a note off) from the MIDI input.
    void midiNote(MidiNote played);
    // The input closed or went away with a key held: its note ends.
    void midiInputClosed();

    // A model performance's waits keep user input back for the pass after the
    // note, however many waits the note takes; the MIDI keys that come in a wait
    // are kept to the same rule and played, in order, at the start of that pass.
    void waitBegins() { waiting_ = true; }
    void waitEnds();
    void playHeldMidi();

  private:
    void deliver(MidiNote played);
    void play(MidiNote played);
    void released(const std::optional<KeyRelease>& release);
    // A key's press while a practice runs: the accompaniment moves with the note's onset.
    void pressed(int lastkeyBefore);
    void playHeldOutsideWaits();

    LivePlay& live_;
    Practice& practice_;
    bool waiting_ = false;
    bool fallbackQueued_ = false;
    std::vector<MidiNote> held_;
    std::function<std::chrono::steady_clock::time_point()> keyTime_;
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
