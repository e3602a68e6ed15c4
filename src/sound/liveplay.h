#pragma once

#include "keylayout.h"

#include <QChar>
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

// The keyboard as an instrument: one note at a time, a new key cuts off the one
// before. basenote and lastkey are the window's; stopflag is set by Esc.
class LivePlay {
  public:
    explicit LivePlay(MidiOutput& out) : out_(&out) {}
    void setOutput(MidiOutput& out) { out_ = &out; }

    void keyPress(int virtualKey);
    // The release's key and pitch characters, or nothing for a key that plays nothing.
    std::optional<KeyRelease> keyRelease(int virtualKey);
    // The window lost the keyboard with a key down: the sounding note ends as
    // on its release, but there is no release to hand on.
    void letGo();

    // Releases the key path still holds back are sent through this before the
    // model performance's next note, so a key's note off never falls inside it.
    void setPendingReleases(std::function<void()> send) { pendingReleases_ = std::move(send); }
    void sendPendingReleases() {
        if (pendingReleases_)
            pendingReleases_();
    }

    int basenote = 0;
    int lastkey = -1;
    bool stopflag = false;

  private:
    MidiOutput* out_;
    std::function<void()> pendingReleases_;
};

} // namespace kelvitan
