#include "scheduler.h"

#include <thread>

namespace kelvitan {

namespace {
// Qt's timers wake a little late; the last stretch is slept precisely.
constexpr auto kFineStretch = std::chrono::milliseconds(2);
} // namespace

Scheduler::~Scheduler() {
    if (alarm_)
        alarm_->cancel();
}

int Scheduler::at(time_point due, Action action, const void* owner) {
    const int id = nextId_++;
    due_.emplace(Key{due, id}, Entry{std::move(action), owner});
    rearm();
    return id;
}

void Scheduler::cancel(int id) {
    for (auto it = due_.begin(); it != due_.end(); ++it) {
        if (it->first.second == id) {
            due_.erase(it);
            break;
        }
    }
    rearm();
}

void Scheduler::clear() {
    due_.clear();
    rearm();
}

void Scheduler::clear(const void* owner) {
    std::erase_if(due_, [owner](const auto& e) { return e.second.owner == owner; });
    rearm();
}

std::optional<Scheduler::time_point> Scheduler::nextDue() const {
    if (due_.empty())
        return std::nullopt;
    return due_.begin()->first.first;
}

int Scheduler::runDue() {
    int ran = 0;
    running_ = true;
    while (!due_.empty()) {
        auto first = due_.begin();
        if (first->first.first > clock_.now())
            break;
        // Out of the table before it runs: the action may clear the table.
        Action action = std::move(first->second.action);
        due_.erase(first);
        ++ran;
        if (action)
            action();
    }
    running_ = false;
    rearm();
    return ran;
}

void Scheduler::runUntil(time_point deadline) {
    for (;;) {
        const auto next = nextDue();
        if (!next || *next >= deadline)
            break;
        if (clock_.now() < *next)
            clock_.waitUntil(*next);
        runDue();
    }
    clock_.waitUntil(deadline);
}

void Scheduler::drive(Alarm* alarm) {
    if (alarm_ && alarm_ != alarm)
        alarm_->cancel();
    alarm_ = alarm;
    rearm();
}

void Scheduler::rearm() {
    // Inside runDue the alarm is set once, at its end.
    if (!alarm_ || running_)
        return;
    if (const auto next = nextDue())
        alarm_->set(*next, [this] { runDue(); });
    else
        alarm_->cancel();
}

TimerAlarm::TimerAlarm(NoteClock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TimerAlarm::fire);
}

void TimerAlarm::set(NoteClock::time_point due, std::function<void()> ring) {
    due_ = due;
    ring_ = std::move(ring);
    const auto left = due - kFineStretch - clock_.now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    timer_.start(static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000)));
}

void TimerAlarm::cancel() {
    timer_.stop();
    ring_ = nullptr;
}

void TimerAlarm::fire() {
    // Only the short last stretch is slept; a timer that woke much too early
    // (it cannot, but a clock can jump) is simply set again.
    const auto left = due_ - clock_.now();
    if (left > kFineStretch * 2) {
        set(due_, std::move(ring_));
        return;
    }
    if (left > NoteClock::time_point::duration::zero())
        std::this_thread::sleep_until(due_);
    if (auto ring = std::move(ring_))
        ring();
}

} // namespace kelvitan
