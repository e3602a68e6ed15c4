#pragma once

#include "keylayout.h"

#include <QChar>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelvitan {

class MidiOutput;

// What a release hands on to the practice step.
struct KeyRelease {
    int keyIndex = 0;
    bool esc = false;
    QChar upper; // pitch characters of the key; unset for Esc
    QChar lower;
};

// The key index a MIDI note stands for: its own below basenote + 36, the notes
// outside folded in by octaves, so a melody counts in any octave.
int foldedKeyIndex(int note, int basenote);

// The keyboard as an instrument: one note at a time, a new key cuts off the one
// before. basenote and lastkey are the window's; stopflag is set by Esc. Keys
// of a MIDI keyboard take the same path as the computer's keys.
class LivePlay {
  public:
    explicit LivePlay(MidiOutput& out) : out_(&out) {}
    void setOutput(MidiOutput& out) { out_ = &out; }

    void keyPress(int virtualKey);
    // The release's key and pitch characters, or nothing for a key that plays nothing.
    std::optional<KeyRelease> keyRelease(int virtualKey);
    // The window lost the keyboard with a key down: the sounding note, a
    // computer key's or a MIDI key's, ends as on its release, but there is no
    // release to hand on.
    void letGo();

    // Releases the key path still holds back are sent through this before the
    // model performance's next note, so a key's note off never falls inside it.
    void setPendingReleases(std::function<void()> send) { pendingReleases_ = std::move(send); }
    void sendPendingReleases() {
        if (pendingReleases_)
            pendingReleases_();
    }

    // A MIDI note sounds at its own pitch and velocity; it counts as the key of
    // its folded index.
    void notePress(int note, int velocity);
    // Only the release of the sounding note ends it and counts: a keyboard has
    // no auto-repeat to start a held note again, so the release of a note that
    // a later one cut off is nothing.
    std::optional<KeyRelease> noteRelease(int note);
    // The keyboard went away, or the window lost the keyboard: a note it left
    // sounding ends, counting for nothing; its key plays again when pressed.
    void endMidiNote();

    int basenote = 0;
    int lastkey = -1;
    bool stopflag = false;

  private:
    void press(int keyIndex, int note, std::uint32_t noteOn, bool again, bool midi);
    bool sounds(int note) const;
    static KeyRelease releaseOf(int keyIndex);

    MidiOutput* out_;
    // The note the last press started, as long as lastkey still says it sounds.
    int sounding_ = -1;
    bool midiSounding_ = false;
    std::function<void()> pendingReleases_;
};

} // namespace kelvitan
