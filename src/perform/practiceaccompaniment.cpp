/*
 * Plays the accompaniment's events up to a moving limit, the onset of the note the player has yet
 * to play. A start or step goes through from(), which ties one tick to the present moment, fixes
 * the milliseconds per tick and sets the limit hold_. service() then sends what is due and arms
 * the one-shot timer, which calls service() again. started() must run before any step, since it
 * builds the table of onsets that the steps look up.
 */
#include "practiceaccompaniment.h"

#include "duration.h"
#include "score/fumendata.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvitan {

PracticeAccompaniment::PracticeAccompaniment(AccompanimentPlayer& player, NoteClock& clock,
                                             const Score& score, std::function<int()> baseDuration,
                                             QObject* parent)
    : QObject(parent), player_(player), clock_(clock), score_(score),
      baseDuration_(std::move(baseDuration)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PracticeAccompaniment::service);
}

void PracticeAccompaniment::setEnabled(bool on) {
    if (enabled_ && !on) {
        timer_.stop();
        wake_.reset();
        player_.endAll();
    }
    enabled_ = on;
}

long long PracticeAccompaniment::onsetOf(int n) const {
    if (onsets_.empty())
        return 0;
    // A number below 1 gives the first onset, and one past the table gives its last entry, the end
    // of the last note.
    const auto i = std::size_t(std::clamp(n - 1, 0, int(onsets_.size()) - 1));
    return onsets_[i];
}

// Ticks before the anchor count as the anchor itself, so events left behind by a late step are due
// at once.
PracticeAccompaniment::time_point PracticeAccompaniment::timeAt(long long tick) const {
    const double ms = double(std::max(0LL, tick - anchorTick_)) * msPerTick_;
    return anchorTime_ + std::chrono::duration_cast<time_point::duration>(
                             std::chrono::duration<double, std::milli>(ms));
}

void PracticeAccompaniment::started(int first, int tempoPercent) {
    running_ = true;
    pressed_ = -1;
    // At least 1, because from() divides by it.
    tempoPercent_ = std::max(tempoPercent, 1);
    timer_.stop();
    wake_.reset();
    if (!enabled_ || !player_.hasEvents())
        return;
    onsets_.clear();
    const int count = std::clamp(score_.onpusu, 0, kFumenLast - 1);
    // Lengths are summed in whole notes and only each onset is rounded, so rounding errors don't
    // add up. A quarter followed by a half gives onsets at 0, 0.25 and 0.75 of kTicksPerWhole, the
    // last being the end.
    double wholes = 0.0;
    for (int i = 1; i <= count + 1; ++i) {
        onsets_.push_back(std::llround(wholes * AccompanimentPlayer::kTicksPerWhole));
        const FumenData& r = score_.fumen.at(i);
        wholes += noteWholes(r.longcode(), r.futen());
    }
    player_.rewind();
    const long long tick = onsetOf(std::max(first, 1));
    player_.skipTo(tick);
    from(tick, first);
}

void PracticeAccompaniment::from(long long tick, int holdAt) {
    anchorTick_ = tick;
    anchorTime_ = clock_.now();
    // A whole note at the pass's tempo, as a run over a passage scales the bar's.
    const double whole =
        std::max(0, baseDuration_ ? baseDuration_() : 0) * 100.0 / double(tempoPercent_);
    // A base duration of 2000 ms at 50 percent makes the whole note 4000 ms, so each tick takes
    // twice as long.
    msPerTick_ = whole / double(AccompanimentPlayer::kTicksPerWhole);
    hold_ = std::max(tick, onsetOf(holdAt));
    service();
}

void PracticeAccompaniment::pressed(int played, int next) {
    if (!running_ || !enabled_ || !player_.hasEvents() || played == pressed_)
        return;
    advanced(played, next);
    // Set after advanced(), which clears pressed_; the step at the key's release then finds its
    // note here and moves nothing twice.
    pressed_ = played;
}

void PracticeAccompaniment::advanced(int played, int current) {
    if (!running_ || !enabled_ || !player_.hasEvents())
        return;
    if (std::exchange(pressed_, -1) == played)
        return;
    const long long target = onsetOf(played);
    if (timeAt(target) > clock_.now())
        player_.skipTo(target); // played early: the accompaniment comes to the note
    from(target, current);
}

void PracticeAccompaniment::passEnded(bool goesOn) {
    if (!running_ || !enabled_ || !player_.hasEvents())
        return;
    timer_.stop();
    wake_.reset();
    player_.endAll();
    pressed_ = -1;
    if (goesOn) {
        player_.rewind();
        from(0, 1);
    } else {
        running_ = false;
    }
}

void PracticeAccompaniment::stopped() {
    running_ = false;
    pressed_ = -1;
    timer_.stop();
    wake_.reset();
    player_.endAll();
}

void PracticeAccompaniment::service() {
    timer_.stop();
    wake_.reset();
    if (!running_ || !enabled_)
        return;
    const time_point now = clock_.now();
    // Due by the same reckoning as the wake-up below, so a wake-up always finds its event.
    // What lies at the held onset waits for the note: it goes out with the step.
    long long next = 0;
    while (player_.nextTick(next) && next < hold_ && timeAt(next) <= now)
        player_.playUntil(next, true);
    if (player_.nextTick(next) && next < hold_) {
        wake_ = timeAt(next);
    } else if (player_.anySounding()) {
        // The limit runs from when the held onset would have come at tempo, not from the last
        // event: if that was at 1 s, the sound ends at 5 s.
        const time_point limit = timeAt(hold_) + kHoldLimit;
        if (now >= limit)
            player_.endAll();
        else
            wake_ = limit;
    }
    if (wake_) {
        // Rounded up, since a timer firing a fraction early would find nothing due yet.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake_ - now);
        timer_.start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
    }
}

} // namespace kelvitan
