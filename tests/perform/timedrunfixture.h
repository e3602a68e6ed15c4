#pragma once

#include "handalarm.h"
#include "perform/metronome.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "performfixture.h"
#include "support/fakes.h"

#include <QAction>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <vector>

namespace kelvitan::testing {

// The timed run on a recording output, with time that moves only when the
// test says. The tempo is 2400 (quarter notes of 600 ms); the count-in starts
// at 1000 ms, clicking at 1000, 1600, 2200, 2800, and note 1 falls due at 3400.
struct TimedRunFixture : PerformFixture {
    test::ScriptedPrompter prompter;
    test::RecordingMidiOutput out;
    test::FakeClock clock;
    HandAlarm alarm;
    Scheduler scheduler{clock};
    QAction* OKclick = new QAction(&window);
    QAction* oneclick = new QAction(&window);
    QAction* atlaststop = new QAction(&window);
    QAction* atlastrestart = new QAction(&window);
    QAction* saiten = new QAction(&window);
    Practice practice{&window, ops, score, prompter,
                      PracticeOptions{OKclick, oneclick, atlaststop, atlastrestart, saiten}};
    QScrollBar* tempo = new QScrollBar(Qt::Horizontal, &window);
    Guidance guidance{true, true, false, true};
    TimedRun run{{&ops, &score, &prompter, &out, &scheduler, &practice.guide(), tempo,
                  atlastrestart, saiten}};

    TimedRunFixture() {
        scheduler.drive(&alarm);
        tempo->setRange(0, 7200);
        tempo->setValue(2400);
        practice.guide().setGuidance(&guidance);
        run.setGuidance(&guidance);
        practice.setTimedRun(&run);
        out.clockMs = [this] { return clock.ms(); };
        clock.t = at(1000) - TimedRun::kLead;
    }
    static NoteClock::time_point at(int ms) {
        return NoteClock::time_point{} + std::chrono::milliseconds(ms);
    }
    void runTo(int ms) { alarm.runTo(clock, at(ms)); }
    // A key stamped at `ms`, handed over at `deliveredMs` (a busy loop's delay).
    void press(int key, int ms, int deliveredMs = -1) {
        runTo(std::max(ms, deliveredMs));
        run.keyPressed(key, at(ms));
    }
    struct Click {
        std::int64_t atMs;
        bool accent;
        friend bool operator==(const Click&, const Click&) = default;
    };
    std::vector<Click> clicks() const {
        std::vector<Click> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFFFF) == Metronome::clickOff && (s.message >> 16) > 0)
                v.push_back({s.atMs, (s.message >> 16) == Metronome::kAccentVelocity});
        return v;
    }
};

} // namespace kelvitan::testing
