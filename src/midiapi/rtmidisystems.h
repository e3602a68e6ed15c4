#pragma once

// Shared by the RtMidi backends only: nothing else includes RtMidi.

#include <QString>
#include <RtMidi.h>
#include <iostream>
#include <vector>

namespace kelvitan::rtmidi {

// "ALSA", "JACK", ... as RtMidi names its systems.
QString apiLabel(RtMidi::Api api);

// The MIDI systems RtMidi was built with, less its dummy.
std::vector<RtMidi::Api> usableApis();

// RtMidi writes its warnings to std::cerr until an error callback is set; this
// keeps them for a failure text instead.
class CerrRedirect {
  public:
    explicit CerrRedirect(std::ostream& to) : old_(std::cerr.rdbuf(to.rdbuf())) {}
    ~CerrRedirect() { std::cerr.rdbuf(old_); }
    CerrRedirect(const CerrRedirect&) = delete;
    CerrRedirect& operator=(const CerrRedirect&) = delete;

  private:
    std::streambuf* old_;
};

} // namespace kelvitan::rtmidi
