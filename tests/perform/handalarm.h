#pragma once

#include "perform/scheduler.h"
#include "support/fakes.h"

#include <optional>

namespace kelvitan::testing {

// An alarm the test rings by hand, after moving the fake time to it.
class HandAlarm final : public Alarm {
  public:
    std::optional<NoteClock::time_point> due;
    std::function<void()> ring;
    void set(NoteClock::time_point at, std::function<void()> r) override {
        due = at;
        ring = std::move(r);
    }
    void cancel() override {
        due.reset();
        ring = nullptr;
    }
    // Lets fake time run to t, ringing on the way at every due time.
    void runTo(test::FakeClock& clock, NoteClock::time_point t) {
        while (due && *due <= t) {
            clock.t = std::max(clock.t, *due);
            auto r = ring;
            r();
        }
        clock.t = std::max(clock.t, t);
    }
};

} // namespace kelvitan::testing
