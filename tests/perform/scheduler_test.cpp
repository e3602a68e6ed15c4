/*
 * Checks, on a clock that moves only under the test's control, when queued actions run and how
 * note onsets keep to a schedule. The fixture's actions log a label and the time they ran, so the
 * log shows both order and timing. The scheduler is driven three ways: by polling, by a blocking
 * wait, and by an alarm rung by hand.
 */
#include "handalarm.h"
#include "perform/scheduler.h"
#include "support/fakes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelvitan;
using kelvitan::testing::HandAlarm;
using std::chrono::milliseconds;

namespace {

struct SchedulerTest : ::testing::Test {
    // Comes before the scheduler, which is built from it and keeps reading it; members are
    // destroyed in reverse order.
    test::FakeClock clock;
    Scheduler scheduler{clock};
    std::vector<std::string> log;
    NoteClock::time_point at(int ms) const { return NoteClock::time_point{} + milliseconds(ms); }
    // The time is read when the action runs, not when it is made: one due at 10 but run at 20 logs
    // "@20".
    Scheduler::Action note(std::string what) {
        return [this, what] { log.push_back(what + "@" + std::to_string(clock.ms())); };
    }
};

TEST_F(SchedulerTest, RunsWhatIsDueInOrderOfTimeThenOfAdding) {
    scheduler.at(at(20), note("c"));
    scheduler.at(at(10), note("a"));
    scheduler.at(at(10), note("b"));
    scheduler.at(at(30), note("d"));
    clock.t = at(20);
    EXPECT_EQ(scheduler.runDue(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a@20", "b@20", "c@20"}));
    EXPECT_EQ(scheduler.nextDue(), at(30));
}

TEST_F(SchedulerTest, BlockingDriveWaitsToEachDueTimeAndToTheDeadline) {
    scheduler.at(at(100), note("click"));
    scheduler.at(at(250), note("click"));
    scheduler.at(at(400), note("later"));
    scheduler.runUntil(at(300));
    EXPECT_EQ(log, (std::vector<std::string>{"click@100", "click@250"}));
    EXPECT_EQ(clock.ms(), 300);
    EXPECT_EQ(scheduler.size(), 1u);
}

TEST_F(SchedulerTest, ActionsMayAddCancelAndClear) {
    int later = 0;
    scheduler.at(at(10), [&] {
        note("first")();
        // Due at 5 while the clock stands at 10: the runDue() already under way picks it up, so no
        // second call is needed.
        scheduler.at(at(5), note("added, already due"));
        later = scheduler.at(at(50), note("cancelled"));
    });
    clock.t = at(10);
    scheduler.runDue();
    scheduler.cancel(later);
    EXPECT_TRUE(scheduler.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"first@10", "added, already due@10"}));

    // Both are due at 20, but the first empties the queue before the second's turn: one action is
    // counted and the log keeps its two entries.
    scheduler.at(at(20), [&] { scheduler.clear(); });
    scheduler.at(at(20), note("cleared away"));
    clock.t = at(20);
    EXPECT_EQ(scheduler.runDue(), 1);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(SchedulerTest, AsynchronousDriveKeepsTheAlarmOnTheNextDueTime) {
    HandAlarm alarm;
    scheduler.drive(&alarm);
    EXPECT_FALSE(alarm.due);
    scheduler.at(at(40), note("b"));
    // Added second but due sooner, so the alarm must move forward from 40 to 15.
    scheduler.at(at(15), note("a"));
    ASSERT_EQ(alarm.due, at(15));
    clock.t = *alarm.due;
    alarm.ring();
    EXPECT_EQ(alarm.due, at(40));
    clock.t = *alarm.due;
    alarm.ring();
    EXPECT_FALSE(alarm.due);
    EXPECT_EQ(log, (std::vector<std::string>{"a@15", "b@40"}));
    scheduler.drive(nullptr); // the alarm goes first
}

TEST(OnsetClockTest, OnsetsFollowTheScheduleAndCatchUpOnlyWhenFarBehind) {
    const NoteClock::time_point origin{};
    OnsetClock onsets(origin);
    EXPECT_EQ(onsets.advance(900), origin + milliseconds(900));
    // Counted from the previous onset: 900 + 450 = 1350.
    EXPECT_EQ(onsets.advance(450), origin + milliseconds(1350));
    // 15 ms late: the schedule holds, the next note is that much shorter.
    EXPECT_FALSE(onsets.catchUp(origin + milliseconds(1365), milliseconds(20)));
    EXPECT_EQ(onsets.onset(), origin + milliseconds(1350));
    // 650 ms late exceeds the 20 ms allowed, so the onset moves to the present time, 2000.
    EXPECT_TRUE(onsets.catchUp(origin + milliseconds(2000), milliseconds(20)));
    EXPECT_EQ(onsets.onset(), origin + milliseconds(2000));
}

} // namespace
