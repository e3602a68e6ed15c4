#include "keyrouter.h"

#include "perform/practice.h"

#include <QApplication>

namespace kelvitan {

KeyRouter::KeyRouter(LivePlay& live, Practice& practice, QObject* parent)
    : QObject(parent), live_(live), practice_(practice) {}

void KeyRouter::keyDown(int virtualKey) {
    live_.keyPress(virtualKey);
}

void KeyRouter::keyUp(int virtualKey) {
    released(live_.keyRelease(virtualKey));
}

void KeyRouter::midiNote(MidiNote played) {
    // A dialog of the program holds the computer's keys; the keyboard's too.
    if (QApplication::activeModalWidget())
        return;
    if (holding_) {
        held_.push_back(played);
        return;
    }
    play(played);
}

void KeyRouter::midiInputClosed() {
    held_.clear();
    live_.endMidiNote();
}

void KeyRouter::play(MidiNote played) {
    if (played.velocity > 0)
        live_.notePress(played.note, played.velocity);
    else
        released(live_.noteRelease(played.note));
}

void KeyRouter::released(const std::optional<KeyRelease>& release) {
    // The current note is the one the practice waits for; Esc always counts as right.
    if (!release)
        return;
    const bool correct = release->esc || practice_.iscorrect(release->upper, release->lower);
    if (practice_.playing)
        practice_.step(correct);
}

void KeyRouter::stopHoldingMidi() {
    holding_ = false;
    // The pass between notes plays them; should none follow, the event loop does.
    if (!held_.empty())
        QMetaObject::invokeMethod(this, &KeyRouter::playHeldMidi, Qt::QueuedConnection);
}

void KeyRouter::playHeldMidi() {
    const std::vector<MidiNote> notes = std::exchange(held_, {});
    for (const MidiNote& n : notes)
        play(n);
}

void MidiHoldingClock::waitUntil(time_point deadline) {
    router_.holdMidi();
    inner_.waitUntil(deadline);
    router_.stopHoldingMidi();
}

void MidiHoldingClock::runPendingEvents() {
    router_.playHeldMidi();
    inner_.runPendingEvents();
}

} // namespace kelvitan
