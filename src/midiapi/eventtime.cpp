#include "eventtime.h"

namespace kelvitan {

namespace {
using std::chrono::microseconds;
using std::chrono::milliseconds;

microseconds offsetOf(std::uint64_t stampMs, EventTimeMap::time_point received) {
    return std::chrono::duration_cast<microseconds>(received.time_since_epoch()) -
           milliseconds(static_cast<std::int64_t>(stampMs));
}

// X time stamps are 32 bits and wrap after 49 days; a jump this large is a new
// clock, not a late event.
constexpr milliseconds kNewClock{1LL << 31};
} // namespace

void EventTimeMap::observe(std::uint64_t stampMs, time_point received) {
    if (stampMs == 0)
        return;
    const microseconds offset = offsetOf(stampMs, received);
    if (!samples_.empty()) {
        const microseconds d = offset - samples_.front().offset;
        if (d > kNewClock || d < -kNewClock)
            samples_.clear();
    }
    while (!samples_.empty() && samples_.front().received < received - kMemory)
        samples_.pop_front();
    // A smaller offset makes every earlier larger one useless.
    while (!samples_.empty() && samples_.back().offset >= offset)
        samples_.pop_back();
    samples_.push_back({received, offset});
}

EventTimeMap::time_point EventTimeMap::map(std::uint64_t stampMs, time_point received) const {
    if (stampMs == 0 || samples_.empty())
        return received;
    const microseconds offset = samples_.front().offset;
    const microseconds d = offsetOf(stampMs, received) - offset;
    if (d > kNewClock || d < -kNewClock)
        return received; // from another clock than the one observed
    const time_point at = time_point(std::chrono::duration_cast<time_point::duration>(
        milliseconds(static_cast<std::int64_t>(stampMs)) + offset));
    return at < received ? at : received;
}

} // namespace kelvitan
