#pragma once

#include "keylayout.h"

#include <QChar>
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

    int basenote = 0;
    int lastkey = -1;
    bool stopflag = false;

  private:
    MidiOutput* out_;
};

} // namespace kelvitan
