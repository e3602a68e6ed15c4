#pragma once

#include <chrono>

namespace kelvitan {

// Time for the model performance: waiting out a note keeps the window painted
// but holds user input back, which runs only in runPendingEvents().
class NoteClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~NoteClock() = default;
    virtual time_point now() = 0;
    virtual void waitUntil(time_point deadline) = 0;
    // One pass over everything pending, user input included.
    virtual void runPendingEvents() = 0;
};

class EventLoopClock final : public NoteClock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(time_point deadline) override;
    void runPendingEvents() override;
};

} // namespace kelvitan
