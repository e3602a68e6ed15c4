#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelvitan {

// The X server's time, read with a round trip on a connection of the
// program's own, so that neither the window's event queue nor a busy event
// loop stands between the question and the answer.
class X11ServerTime {
  public:
    struct Sample {
        std::uint64_t stampMs = 0;                      // the server's time
        std::chrono::steady_clock::time_point received; // ours, just after the answer
    };
    // Opens its connection to the display Qt uses; none away from X11.
    X11ServerTime();
    ~X11ServerTime();
    X11ServerTime(const X11ServerTime&) = delete;
    X11ServerTime& operator=(const X11ServerTime&) = delete;

    bool available() const;
    // Nothing when the server does not answer within a second.
    std::optional<Sample> sample();

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kelvitan
