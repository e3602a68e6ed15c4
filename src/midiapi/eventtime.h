#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace kelvitan {

// Puts the window system's time stamps of input events (milliseconds on its
// own clock: the X server's time on X11) onto the steady clock. An event is
// never received before it happens, so receipt minus stamp is at least the
// clocks' difference; the smallest of the recent ones is the best guess of
// it, and a busy event loop, which only makes receipts later, cannot spoil it.
class EventTimeMap {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    // An event stamped stampMs was received at `received`.
    void observe(std::uint64_t stampMs, time_point received);
    // When that event happened on the steady clock: never after its receipt;
    // the receipt itself for a stamp of 0 or while nothing was observed.
    time_point map(std::uint64_t stampMs, time_point received) const;

    // Clocks drift apart slowly: only the last minute's receipts count.
    static constexpr std::chrono::seconds kMemory{60};

  private:
    struct Sample {
        time_point received;
        std::chrono::microseconds offset;
    };
    // Offsets rising from front to back: the front is the smallest one of the
    // last kMemory.
    std::deque<Sample> samples_;
};

} // namespace kelvitan
