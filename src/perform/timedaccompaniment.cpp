#include "timedaccompaniment.h"

#include "duration.h"
#include "scheduler.h"
#include "score/fumendata.h"

#include <algorithm>
#include <cmath>

namespace kelvitan {

TimedAccompaniment::~TimedAccompaniment() {
    scheduler_.clear(this);
}

void TimedAccompaniment::stop() {
    scheduler_.clear(this);
    if (playing_)
        playing_->endAll();
    playing_ = nullptr;
}

void TimedAccompaniment::beginPass(const Score& score, const PassPlan& plan) {
    stop();
    spans_.clear();
    span_ = 0;
    if (!player_ || !player_->hasEvents() || plan.notes.empty())
        return;
    // Beats as the model performance counts them: the sum of the lengths before a note.
    double wholes = 0.0;
    const int first = plan.notes.front().index;
    for (int i = 1; i < first; ++i)
        wholes += noteWholes(score.fumen.at(i).longcode(), score.fumen.at(i).futen());
    const auto tickOf = [](double w) {
        return std::llround(w * AccompanimentPlayer::kTicksPerWhole);
    };
    const long long startTick = tickOf(wholes);
    for (std::size_t k = 0; k < plan.notes.size(); ++k) {
        const FumenData& note = score.fumen.at(plan.notes[k].index);
        const long long from = tickOf(wholes);
        wholes += noteWholes(note.longcode(), note.futen());
        const long long to = tickOf(wholes);
        // A note of no length holds no part of the accompaniment.
        if (to > from)
            spans_.push_back({from, to, plan.notes[k].due - plan.heardLater, plan.ends[k]});
    }
    if (spans_.empty())
        return;
    endTick_ = spans_.back().to;
    playing_ = player_;
    playing_->rewind();
    playing_->skipTo(startTick);
    // What still sounds at the last note's end is over with it; nothing after it starts.
    scheduler_.at(
        plan.end, [this] { stop(); }, this);
    pump();
}

timing::TimePoint TimedAccompaniment::dueOf(long long tick) {
    // Events come in order of their ticks, so the span only moves forward.
    while (span_ + 1 < spans_.size() && spans_[span_].to <= tick)
        ++span_;
    const Span& s = spans_[span_];
    const double into = double(tick - s.from) / double(s.to - s.from);
    return s.onset + std::chrono::duration_cast<timing::TimePoint::duration>((s.end - s.onset) *
                                                                             std::max(into, 0.0));
}

void TimedAccompaniment::pump() {
    if (!playing_)
        return;
    const auto now = scheduler_.clock().now();
    long long tick = 0;
    while (playing_->nextTick(tick) && tick < endTick_) {
        const auto due = dueOf(tick);
        if (due > now) {
            scheduler_.at(
                due, [this] { pump(); }, this);
            return;
        }
        playing_->playUntil(tick, true);
    }
}

} // namespace kelvitan
