#include "perform/metronome.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "support/fakes.h"
#include "timedrunfixture.h"

#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::setScore;
using std::chrono::milliseconds;

namespace {

class TimedRunTest : public ::testing::Test, public kelvitan::testing::TimedRunFixture {
  protected:
    QString caption() const { return practice.cmdstart()->text(); }
};

TEST_F(TimedRunTest, CountsInThenGradesEachNoteByWhenItsKeyCame) {
    setScore(score, "123");
    saiten->setChecked(true);
    QSignalSpy plot(&run, &TimedRun::plotAsked);
    prompter.chooseButton = true;
    practice.startClick();
    EXPECT_EQ(caption(), "演奏中止");
    EXPECT_FALSE(practice.playing); // no untimed step on a key release
    EXPECT_EQ(ops.nextnote(), 1);   // the count-in leads to note 1

    press(0, 3400);
    EXPECT_EQ(ops.nextnote(), 2); // note 1 fell due: the marker frames note 2
    press(1, 4000 + 45);
    runTo(4100);
    EXPECT_TRUE(marked(1)); // over at 4000, as in the model performance
    EXPECT_FALSE(marked(2));
    press(2, 4600 - 90);
    runTo(10000);

    EXPECT_EQ(clicks(),
              (std::vector<Click>{{1000, true}, {1600, false}, {2200, false}, {2800, false}}));
    ASSERT_EQ(prompter.reports.size(), 1);
    EXPECT_EQ(prompter.reports[0],
              Practice::gradeMessage(3, 3) +
                  "\nタイミング: ぴったり 1、よい 1、おしい 1、逃した音 0、余分な音 0"
                  "\n平均 15 ms 早め、ばらつき 56 ms");
    EXPECT_EQ(prompter.buttons, QStringList{"グラフ…"});
    EXPECT_EQ(plot.count(), 1);
    EXPECT_EQ(caption(), "演奏開始");
    EXPECT_FALSE(run.running());
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_EQ(score.fumenno, 1);

    // The ticks stay on page 1 after the run: early left, late right, by the window.
    EXPECT_EQ(cellOf(1).tick, TickGrade::Perfect);
    EXPECT_DOUBLE_EQ(cellOf(1).tickAt, 0.0);
    EXPECT_EQ(cellOf(2).tick, TickGrade::Good);
    EXPECT_DOUBLE_EQ(cellOf(2).tickAt, 45.0 / 120.0);
    EXPECT_EQ(cellOf(3).tick, TickGrade::Close);
    EXPECT_DOUBLE_EQ(cellOf(3).tickAt, -90.0 / 120.0);
}

TEST_F(TimedRunTest, MissedAndExtraKeysMarkTheirNotesAndALateDeliveredKeyStillCounts) {
    setScore(score, "12345");
    practice.startClick();
    runTo(3400 + 120 + 99);
    EXPECT_FALSE(ops.iswrong(1)); // a key of the window's last moment may still come
    runTo(3400 + 120 + TimedRun::kLateKeyGrace.count());
    EXPECT_TRUE(ops.iswrong(1));     // note 1: no key
    press(0, 3400 + 50, 3400 + 300); // too late to be handed over: an extra, not a second grade
    press(5, 4000);                  // note 2: a wrong pitch
    press(2, 4600);
    press(3, 5200 - 10);
    press(3, 5400); // note 4 has had its key: an extra near it
    press(4, 5800 + 110, 5800 + 180);
    runTo(10000);

    const timing::Tally& t = run.tally();
    EXPECT_EQ(t.perfect, 2);
    EXPECT_EQ(t.close, 1); // the late-delivered key, by its own time
    EXPECT_EQ(t.missed, 2);
    EXPECT_EQ(t.extra, 3);
    EXPECT_EQ(practice.guide().mistakes().reviewLine(), "間違えた音符: 1（2）, 2（2）, 4");
    EXPECT_TRUE(prompter.reports[0].startsWith(
        "タイミング: ぴったり 2、よい 0、おしい 1、逃した音 2、余分な音 3\n平均"))
        << prompter.reports[0].toStdString();
}

TEST_F(TimedRunTest, DueTimesAreHeardLaterByTheOutputLatencyAndTheUsersCorrection) {
    setScore(score, "11");
    out.latencyUs = 20'000;
    run.setCorrectionMs(15);
    practice.startClick();
    runTo(3400 + 34);
    EXPECT_EQ(ops.nextnote(), 1);
    runTo(3400 + 35);
    EXPECT_EQ(ops.nextnote(), 2);
    run.keyPressed(0, at(3400 + 35));
    press(0, 4000); // when it was sent: 35 ms before it is heard
    runTo(10000);
    ASSERT_EQ(run.tally().notes.size(), 2u);
    EXPECT_EQ(run.tally().notes[0].offset, milliseconds(0));
    EXPECT_EQ(run.tally().notes[1].offset, milliseconds(-35));
    EXPECT_EQ(run.tally().notes[1].grade, timing::Grade::Good);
    // The clicks go out on the schedule; the player hears them later.
    EXPECT_EQ(clicks().front().atMs, 1000);
}

TEST_F(TimedRunTest, ANewPassTakesTheTempoTheBarHasThen) {
    setScore(score, "1");
    atlastrestart->setChecked(true);
    practice.startClick();
    runTo(3000);
    tempo->setValue(1200); // quarters of 300 ms, from the next pass
    press(0, 3400);
    runTo(4000);
    EXPECT_TRUE(run.running()); // the pass ended at 4000: a new count-in
    press(0, 4100 + 4 * 300 + 20);
    runTo(5500);
    practice.startClick();

    EXPECT_EQ(clicks(), (std::vector<Click>{{1000, true},
                                            {1600, false},
                                            {2200, false},
                                            {2800, false},
                                            {4100, true},
                                            {4400, false},
                                            {4700, false},
                                            {5000, false}}));
    EXPECT_EQ(run.tally().perfect, 2);
    EXPECT_TRUE(prompter.reports.isEmpty()); // stopped: no message
}

TEST_F(TimedRunTest, WithTheMetronomeTheClicksGoOnThroughTheRun) {
    setScore(score, "12", "02");
    guidance.metronome = true;
    practice.startClick();
    runTo(10000);
    EXPECT_EQ(clicks(), (std::vector<Click>{{1000, true},
                                            {1600, false},
                                            {2200, false},
                                            {2800, false},
                                            {3400, true},
                                            {4000, false},
                                            {4600, false},
                                            {5200, false}}));
}

TEST_F(TimedRunTest, StoppingInTheCountInOrInANoteEndsAtOnce) {
    for (const int stopAt : {1700, 3700}) {
        SCOPED_TRACE(stopAt);
        setScore(score, "123");
        out.timed.clear();
        clock.t = at(1000) - TimedRun::kLead;
        practice.startClick();
        runTo(stopAt);
        practice.startClick();
        EXPECT_EQ(caption(), "演奏開始");
        EXPECT_FALSE(run.running());
        EXPECT_TRUE(showsCleanPage1());
        EXPECT_EQ(score.fumenno, 1);
        EXPECT_EQ(ops.nextnote(), 0);
        EXPECT_EQ(out.timed.back().message, Metronome::clickOff); // the click ends too
        const auto sent = out.timed.size();
        EXPECT_FALSE(alarm.due);
        runTo(20000);
        EXPECT_EQ(out.timed.size(), sent);
        EXPECT_TRUE(prompter.reports.isEmpty());
    }
}

TEST_F(TimedRunTest, WithTheItemOffTheUntimedRunStarts) {
    setScore(score, "123");
    guidance.inTime = false;
    practice.startClick();
    EXPECT_TRUE(practice.playing);
    EXPECT_FALSE(run.running());
    EXPECT_TRUE(scheduler.empty());
    EXPECT_TRUE(out.timed.empty());
}

} // namespace
