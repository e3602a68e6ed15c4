/*
 * Plays a note's accompaniment inside the waits: beginNote sets the span in ticks and time, and
 * waitUntil sends what falls due by its deadline.
 */
#include "accompanyingclock.h"

namespace kelvitan {

void AccompanyingClock::beginNote(time_point onset, time_point end, long long from, long long to) {
    onset_ = onset;
    end_ = end;
    from_ = from;
    to_ = std::max(to, from);
    active_ = player_ != nullptr;
    if (active_)
        player_->playUntil(from_, true);
}

void AccompanyingClock::waitUntil(time_point deadline) {
    long long tick = 0;
    while (active_ && player_->nextTick(tick) && tick < to_) {
        // Its share of the note: the note's own schedule, not the clock, places it.
        const auto span = end_ - onset_;
        // beginNote already sent everything up to from_, so to_ exceeds from_ here. Tick 120 of 0
        // to 480 gives 0.25.
        const double into = double(tick - from_) / double(to_ - from_);
        const time_point due =
            onset_ + std::chrono::duration_cast<time_point::duration>(span * into);
        if (due > deadline)
            break;
        if (inner_.now() < due)
            inner_.waitUntil(due);
        player_->playUntil(tick, true);
    }
    inner_.waitUntil(deadline);
}

} // namespace kelvitan
