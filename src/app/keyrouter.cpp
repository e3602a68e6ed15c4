#include "keyrouter.h"

#include "perform/practice.h"
#include "perform/timedrun.h"

#include <QApplication>

namespace kelvitan {

KeyRouter::KeyRouter(LivePlay& live, Practice& practice, QObject* parent)
    : QObject(parent), live_(live), practice_(practice) {}

void KeyRouter::keyDown(int virtualKey) {
    const int before = live_.lastkey;
    live_.keyPress(virtualKey);
    if (TimedRun* run = practice_.timedRun(); run && run->running()) {
        if (const auto key = keyIndexOfVirtualKey(virtualKey))
            run->keyPressed(*key, keyTime_ ? keyTime_() : std::chrono::steady_clock::now());
        return;
    }
    pressed(before);
}

void KeyRouter::pressed(int before) {
    // A key held down repeats its press; only a new one is a note played.
    if (live_.lastkey < 0 || live_.lastkey == before || !practice_.playing)
        return;
    const auto [upper, lower] = pitchCharsOf(live_.lastkey);
    practice_.keyPressed(upper, lower);
}

void KeyRouter::keyUp(int virtualKey) {
    released(live_.keyRelease(virtualKey));
}

void KeyRouter::midiNote(MidiNote played) {
    if (waiting_) {
        held_.push_back(played);
        return;
    }
    playHeldMidi(); // what a wait kept back came first
    deliver(played);
}

void KeyRouter::deliver(MidiNote played) {
    // A dialog of the program holds the computer's keys; the keyboard's too.
    if (QApplication::activeModalWidget())
        return;
    play(played);
}

void KeyRouter::midiInputClosed() {
    held_.clear();
    live_.endMidiNote();
}

void KeyRouter::play(MidiNote played) {
    if (played.velocity > 0) {
        live_.notePress(played.note, played.velocity);
        if (TimedRun* run = practice_.timedRun(); run && run->running()) {
            run->keyPressed(foldedKeyIndex(played.note, live_.basenote), played.at);
        } else if (practice_.playing) {
            const auto [upper, lower] = pitchCharsOf(live_.lastkey);
            practice_.keyPressed(upper, lower);
        }
    } else
        released(live_.noteRelease(played.note));
}

void KeyRouter::released(const std::optional<KeyRelease>& release) {
    // The current note is the one the practice waits for; Esc always counts as right.
    if (!release)
        return;
    if (TimedRun* run = practice_.timedRun(); run && run->running()) {
        if (release->esc)
            practice_.startClick(); // as the stop button: at once, no message
        return;
    }
    if (release->esc && practice_.endsOnEsc()) {
        practice_.startClick(); // a run that repeats has no end of its own
        return;
    }
    const bool correct = release->esc || practice_.iscorrect(release->upper, release->lower);
    if (practice_.playing)
        practice_.step(correct);
}

void KeyRouter::waitEnds() {
    waiting_ = false;
    // The pass after the note plays them; should none follow, the event loop
    // does. The queued call may come in the note's next wait instead, which
    // ends by queueing it again.
    if (!held_.empty() && !fallbackQueued_) {
        fallbackQueued_ = true;
        QMetaObject::invokeMethod(this, &KeyRouter::playHeldOutsideWaits, Qt::QueuedConnection);
    }
}

void KeyRouter::playHeldOutsideWaits() {
    fallbackQueued_ = false;
    if (!waiting_)
        playHeldMidi();
}

void KeyRouter::playHeldMidi() {
    const std::vector<MidiNote> notes = std::exchange(held_, {});
    for (const MidiNote& n : notes)
        deliver(n);
}

void MidiHoldingClock::waitUntil(time_point deadline) {
    router_.waitBegins();
    inner_.waitUntil(deadline);
    router_.waitEnds();
}

void MidiHoldingClock::runPendingEvents() {
    router_.playHeldMidi();
    inner_.runPendingEvents();
}

} // namespace kelvitan
