#include "perform/accompanimentplayer.h"
#include "perform/metronome.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "sound/keylayout.h"
#include "support/fakes.h"
#include "timedrunfixture.h"

#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::Msg;
using kelvitan::testing::msg;
using kelvitan::testing::setScore;
using std::chrono::milliseconds;

namespace {

// A part on channel 1 (it plays on channel 2: the melody keeps 1) and drums on 10, over
// the four quarters of the score and past its end.
Accompaniment song() {
    Accompaniment a;
    a.tracks = {{QStringLiteral("Piano"), 0}, {QStringLiteral("Drums"), 9}};
    a.events = {{0, 0, 0xC0, 5, 0},       {0, 0, 0x90, 48, 100},   {240, 1, 0x99, 36, 80},
                {480, 0, 0x80, 48, 0},    {480, 0, 0x90, 50, 100}, {720, 1, 0x89, 36, 0},
                {960, 0, 0x80, 50, 0},    {960, 0, 0x90, 52, 100}, {1440, 0, 0xB0, 7, 90},
                {1440, 0, 0x90, 53, 100}, {2400, 0, 0x90, 55, 100}};
    return a;
}

// The fixture's timed run with an accompaniment: at its tempo a tick is 1.25 ms.
class TimedAccompanimentTest : public ::testing::Test, public kelvitan::testing::TimedRunFixture {
  protected:
    Accompaniment acc = song();
    AccompanimentPlayer player{out};

    TimedAccompanimentTest() {
        player.setAccompaniment(&acc);
        run.setAccompaniment(&player);
        setScore(score, "1234"); // four quarters, a key each
    }
    static int msOf(timing::TimePoint t) {
        return int(std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
    }
    void pressOnTime(int k) {
        const timing::DueNote& n = run.plan().notes.at(std::size_t(k));
        runTo(msOf(n.due));
        run.keyPressed(n.keyIndex, n.due);
    }
    // What the accompaniment sent: everything but the clicks and their kit.
    std::vector<Msg> along() const {
        std::vector<Msg> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFFFF) != Metronome::clickOff && s.message != Metronome::drumKit)
                v.push_back({s.message, s.atMs});
        return v;
    }
    std::vector<std::int64_t> clickTimes() const {
        std::vector<std::int64_t> v;
        for (const Click& c : clicks())
            v.push_back(c.atMs);
        return v;
    }
};

TEST_F(TimedAccompanimentTest, PlaysAfterTheCountInAtTheRunsTempoOnItsChannels) {
    player.setVolume(50);
    practice.startClick();
    runTo(20000);
    const std::vector<Msg> want = {
        {msg(0xC1, 5), 3400},
        {msg(0x91, 48, 50), 3400},
        {msg(0x99, 36, 40), 3700},
        {msg(0x81, 48), 4000},
        {msg(0x91, 50, 50), 4000},
        {msg(0x89, 36), 4300},
        {msg(0x81, 50), 4600},
        {msg(0x91, 52, 50), 4600},
        {msg(0xB1, 7, 90), 5200},
        {msg(0x91, 53, 50), 5200},
        // The last note is over at 5800: what sounds ends, what lies after never starts.
        {msg(0x81, 52), 5800},
        {msg(0x81, 53), 5800}};
    EXPECT_EQ(along(), want);
    EXPECT_EQ(clickTimes(), (std::vector<std::int64_t>{1000, 1600, 2200, 2800}));
    EXPECT_FALSE(player.anySounding());
    EXPECT_FALSE(run.running());
}

TEST_F(TimedAccompanimentTest, ItsTimesAreTheRunsAtEachPassAndAFasterTempo) {
    // A faster bar at the second pass: quarters of 300 ms, the count-in included.
    atlastrestart->setChecked(true);
    practice.startClick();
    runTo(4100);
    tempo->setValue(1200);
    runTo(6000); // the first pass is over (its last window closed): the second counts in
    ASSERT_TRUE(run.running());
    const int first = msOf(run.plan().first);
    out.timed.clear();
    runTo(first + 1200);
    practice.startClick();
    const std::vector<Msg> want = {{msg(0xC1, 5), first},
                                   {msg(0x91, 48, 100), first},
                                   {msg(0x99, 36, 80), first + 150},
                                   {msg(0x81, 48), first + 300},
                                   {msg(0x91, 50, 100), first + 300},
                                   {msg(0x89, 36), first + 450},
                                   {msg(0x81, 50), first + 600},
                                   {msg(0x91, 52, 100), first + 600},
                                   {msg(0xB1, 7, 90), first + 900},
                                   {msg(0x91, 53, 100), first + 900},
                                   {msg(0x81, 52), first + 1200},
                                   {msg(0x81, 53), first + 1200}};
    EXPECT_EQ(along(), want);
}

TEST_F(TimedAccompanimentTest, StoppingEndsWhatSoundsAndNothingFollows) {
    // In the count-in nothing of it has started; in note 2 a note and a drum sound.
    struct Case {
        int stopAt;
        std::vector<Msg> ends;
    };
    for (const Case& c :
         {Case{2000, {}}, Case{4100, {{msg(0x81, 50), 4100}, {msg(0x89, 36), 4100}}}}) {
        SCOPED_TRACE(c.stopAt);
        out.timed.clear();
        clock.t = at(1000) - TimedRun::kLead;
        practice.startClick();
        runTo(c.stopAt);
        const std::size_t before = along().size();
        practice.startClick(); // the stop button, or Esc, which clicks it
        std::vector<Msg> ends = along();
        ends.erase(ends.begin(), ends.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(ends, c.ends);
        EXPECT_FALSE(player.anySounding());
        const std::size_t sent = out.timed.size();
        runTo(20000);
        EXPECT_EQ(out.timed.size(), sent);
        EXPECT_FALSE(alarm.due);
    }
}

TEST_F(TimedAccompanimentTest, APassagePlaysItsOwnSpanAndAMistakeEndsWhatSounds) {
    // Notes 2 and 3: ticks 480 to 1440 of the song, at half the tempo in the first pass.
    PassageOptions options;
    options.repeat = true;
    options.restartOnMistake = true;
    options.trainer = true;
    options.settings = {50, 50, 100, true};
    run.start(PassageRun(Passage{2, 3}, options));
    // The programs of what lies before go out at once; its notes never start.
    EXPECT_EQ(along(), (std::vector<Msg>{{msg(0xC1, 5), 900}}));
    const int first = msOf(run.plan().first);
    EXPECT_EQ(first, 1000 + 4 * 1200);
    pressOnTime(0);
    pressOnTime(1);
    runTo(first + 2400 + 600); // over at first + 2400; then the last window closes
    std::vector<Msg> want = {{msg(0xC1, 5), 900},
                             {msg(0x91, 50, 100), first},
                             {msg(0x81, 50), first + 1200},
                             {msg(0x91, 52, 100), first + 1200},
                             {msg(0x81, 52), first + 2400},
                             // The next pass begins at once with what lies before.
                             {msg(0xC1, 5), first + 2400}};
    EXPECT_EQ(along(), want);

    // The clean pass brought the full tempo; a wrong key in it starts the passage again.
    ASSERT_EQ(run.passage()->pass(), 2);
    const int second = msOf(run.plan().first);
    EXPECT_EQ(msOf(run.plan().notes[1].due) - second, 600);
    out.timed.clear();
    runTo(second + 100);
    run.keyPressed(*keyIndexOfPitch(u'4'), at(second + 100));
    EXPECT_EQ(run.passage()->pass(), 3);
    const std::vector<Msg> restart = {{msg(0x91, 50, 100), second},
                                      // The mistake: what sounds ends, the span is taken up again.
                                      {msg(0x81, 50), second + 100},
                                      {msg(0xC1, 5), second + 100}};
    EXPECT_EQ(along(), restart);
    EXPECT_FALSE(player.anySounding());
}

TEST_F(TimedAccompanimentTest, WithTheOptionOffOrNoneNothingOfItIsSent) {
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none);
        out.timed.clear();
        clock.t = at(1000) - TimedRun::kLead;
        if (none)
            run.setAccompaniment(nullptr);
        else
            player.setAccompaniment(nullptr); // what unchecking "伴奏を鳴らす" does
        practice.startClick();
        runTo(20000);
        EXPECT_TRUE(along().empty());
        EXPECT_EQ(clickTimes(), (std::vector<std::int64_t>{1000, 1600, 2200, 2800}));
    }
}

} // namespace
