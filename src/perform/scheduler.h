#pragma once

#include "midiapi/notewait.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace kelvitan {

// The model performance's drift-free clock: each onset is due where the note
// before it ended by the schedule, not by the clock, so the time spent between
// notes never adds up over a score.
class OnsetClock {
  public:
    using time_point = NoteClock::time_point;

    explicit OnsetClock(time_point origin = {}) : onset_(origin) {}

    time_point onset() const { return onset_; }
    // The note starting at onset() lasts durationMs; returns where it ends,
    // which is the next onset.
    time_point advance(int durationMs) {
        onset_ += std::chrono::milliseconds(durationMs);
        return onset_;
    }
    // A note that could not start in time (a dialog held the loop): a schedule
    // more than `late` behind starts afresh from now instead of cutting the
    // following notes short. True when it did.
    bool catchUp(time_point now, std::chrono::milliseconds late) {
        if (now - onset_ <= late)
            return false;
        onset_ = now;
        return true;
    }

  private:
    time_point onset_;
};

// What wakes the asynchronous drive of a scheduler: the event loop's timer in
// the program, a test's own hand otherwise.
class Alarm {
  public:
    virtual ~Alarm() = default;
    // Calls ring once, at due or just after; a new set replaces the one before.
    virtual void set(NoteClock::time_point due, std::function<void()> ring) = 0;
    virtual void cancel() = 0;
};

// Due times and what to do at each: the one timetable of the performances,
// their count-in and clicks. Two drives: the model performance waits through
// it inside its click (runUntil), the timed run lets the event loop wake it
// (drive), so keys are heard the moment they come.
class Scheduler {
  public:
    using time_point = NoteClock::time_point;
    using Action = std::function<void()>;

    explicit Scheduler(NoteClock& clock) : clock_(clock) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    NoteClock& clock() const { return clock_; }

    // Actions due at the same time run in the order they were added. The id
    // is for cancel(); the owner for clear(owner), so that users of the one
    // table (the run, its clicks, an accompaniment) take back only their own.
    int at(time_point due, Action action, const void* owner = nullptr);
    void cancel(int id);
    void clear();
    void clear(const void* owner);
    bool empty() const { return due_.empty(); }
    std::size_t size() const { return due_.size(); }
    std::optional<time_point> nextDue() const;

    // Runs every action whose time has come, earliest first. An action may add
    // others (those already due run in the same call) or clear the table.
    // Returns how many ran.
    int runDue();
    // The blocking drive: waits for and runs each action due before deadline,
    // then waits until deadline.
    void runUntil(time_point deadline);
    // The asynchronous drive: from now on the alarm rings at each next due
    // time and runs what is due. Null stops it.
    void drive(Alarm* alarm);

  private:
    using Key = std::pair<time_point, int>;
    void rearm();

    NoteClock& clock_;
    Alarm* alarm_ = nullptr;
    struct Entry {
        Action action;
        const void* owner = nullptr;
    };
    std::map<Key, Entry> due_;
    int nextId_ = 1;
    bool running_ = false;
};

// The program's alarm: a precise timer that wakes a little early, and the
// last stretch slept, as the model performance's waits do.
class TimerAlarm final : public QObject, public Alarm {
    Q_OBJECT
  public:
    explicit TimerAlarm(NoteClock& clock, QObject* parent = nullptr);
    void set(NoteClock::time_point due, std::function<void()> ring) override;
    void cancel() override;

  private:
    void fire();

    NoteClock& clock_;
    QTimer timer_;
    NoteClock::time_point due_{};
    std::function<void()> ring_;
};

} // namespace kelvitan
