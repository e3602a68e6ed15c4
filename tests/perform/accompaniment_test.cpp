#include "perform/accompanimentplayer.h"
#include "perform/modelperformance.h"
#include "perform/passagecontrol.h"
#include "perform/practice.h"
#include "perform/practiceaccompaniment.h"
#include "performfixture.h"
#include "sound/liveplay.h"
#include "support/fakes.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::Msg;
using kelvitan::testing::msg;
using kelvitan::testing::setScore;

namespace {

// A part on channel 1 (which the melody keeps: it moves to channel 2) and drums on 10.
Accompaniment song() {
    Accompaniment a;
    a.tracks = {{QStringLiteral("Piano"), 0}, {QStringLiteral("Drums"), 9}};
    a.events = {{0, 0, 0x90, 48, 100},   {240, 1, 0x99, 36, 80}, {480, 0, 0x80, 48, 0},
                {480, 0, 0x90, 50, 100}, {720, 1, 0x89, 36, 0},  {960, 0, 0x80, 50, 0},
                {960, 0, 0x90, 52, 100}, {1440, 0, 0xB0, 7, 90}, {1440, 0, 0x90, 53, 100},
                {2400, 0, 0x90, 55, 100}};
    return a;
}

class AccompanimentTest : public ::testing::Test, public kelvitan::testing::PerformFixture {
  protected:
    test::RecordingMidiOutput out;
    test::FakeClock clock;
    Accompaniment acc = song();
    AccompanimentPlayer player{out};

    AccompanimentTest() {
        out.clockMs = [this] { return clock.ms(); };
        player.setAccompaniment(&acc);
        setScore(score, "EETT"); // four quarters
    }
    // What the accompaniment sent: the melody is all on channel 1.
    std::vector<Msg> along() const {
        std::vector<Msg> v;
        for (const auto& s : out.timed)
            if ((s.message & 0x0F) != 0)
                v.push_back({s.message, s.atMs});
        return v;
    }
    void at(std::int64_t ms) {
        clock.t = test::FakeClock::time_point(std::chrono::milliseconds(ms));
    }
};

class ModelAccompanimentTest : public AccompanimentTest {
  protected:
    test::ScriptedPrompter prompter;
    LivePlay live{out};
    ModelPerformance model{&window, ops, score, prompter, out, clock, live, nullptr, nullptr};

    ModelAccompanimentTest() {
        live.basenote = 60;
        model.hscmohanlong()->setRange(0, 7200);
        model.hscmohanlong()->setValue(2000); // a quarter is 500 ms
        model.setAccompaniment(&player);
    }
};

TEST_F(ModelAccompanimentTest, PlaysInTimeOnItsOwnChannelsAndEndsWithTheMelody) {
    player.setVolume(50);
    model.mohanClick();
    const std::vector<Msg> want = {
        {msg(0x91, 48, 50), 0},
        {msg(0x99, 36, 40), 250},
        {msg(0x81, 48), 500},
        {msg(0x91, 50, 50), 500},
        {msg(0x89, 36), 750},
        {msg(0x81, 50), 1000},
        {msg(0x91, 52, 50), 1000},
        {msg(0xB1, 7, 90), 1500},
        {msg(0x91, 53, 50), 1500},
        // The score is over at 2000: what still sounds ends, what comes later never starts.
        {msg(0x81, 52), 2000},
        {msg(0x81, 53), 2000}};
    EXPECT_EQ(along(), want);
    // The melody kept channel 1 alone, its onsets where they always were.
    std::vector<std::int64_t> melody;
    for (const auto& s : out.timed)
        if ((s.message & 0xFF) == 0x90)
            melody.push_back(s.atMs);
    EXPECT_EQ(melody, (std::vector<std::int64_t>{0, 500, 1000, 1500}));
}

TEST_F(ModelAccompanimentTest, EscEndsEverySoundingNoteAndAnOffOptionPlaysNothing) {
    clock.duringWait = [this](std::int64_t from, std::int64_t) {
        if (from == 250) // in note 1, after the drum came in
            live.stopflag = true;
    };
    model.mohanClick();
    EXPECT_EQ(prompter.reports.value(0), QStringLiteral("演奏は中断されました。"));
    const std::vector<Msg> want = {{msg(0x91, 48, 100), 0},
                                   {msg(0x99, 36, 80), 250},
                                   {msg(0x81, 48), 500},
                                   {msg(0x89, 36), 500}};
    EXPECT_EQ(along(), want);

    out.timed.clear();
    clock.duringWait = nullptr;
    model.setAccompaniment(nullptr); // the option unchecked
    model.mohanClick();
    EXPECT_TRUE(along().empty());
}

class PracticeAccompanimentTest : public AccompanimentTest {
  protected:
    QAction OKclick{"正解の音が鳴るまで進まない"};
    QAction oneclick{"１音引く毎に先へ進む"};
    QAction atlaststop{"譜面データがなくなったら演奏を終了する。"};
    QAction atlastrestart{"譜面データがなくなったら最初に戻って演奏を続ける。"};
    QAction saiten{"採点機能を使用する。"};
    test::ScriptedPrompter prompter;
    Practice practice{&window, ops, score, prompter,
                      PracticeOptions{&OKclick, &oneclick, &atlaststop, &atlastrestart, &saiten}};
    PracticeAccompaniment follow{player, clock, score, [] { return 2000; }};

    PracticeAccompanimentTest() {
        practice.setAccompaniment(&follow);
        practice.cmdstart()->setEnabled(true);
    }
    // The time passes to t; the accompaniment's timer fires on the way as often as it asks.
    void until(std::int64_t ms) {
        const auto end = test::FakeClock::time_point(std::chrono::milliseconds(ms));
        while (follow.nextWake() && *follow.nextWake() <= end) {
            clock.t = std::max(clock.t, *follow.nextWake());
            follow.service();
        }
        clock.t = end;
    }
    void key(std::int64_t ms, QChar k) {
        until(ms);
        if (practice.playing)
            practice.step(practice.iscorrect(k, k));
    }
};

TEST_F(PracticeAccompanimentTest, WaitingModeHoldsAtTheNextOnsetAndGoesOnAtTheRightKey) {
    practice.cmdstart()->click();
    EXPECT_TRUE(along().empty()); // note 1 is due at once: nothing before it
    key(300, 'E');                // note 1: the accompaniment starts from its onset
    key(1000, 'Q');               // wrong: nothing moves, the held notes sound on
    until(4800);                  // held since 800: 4 s later the sounding notes end
    key(5000, 'E');               // note 2, late: on from its onset
    key(5100, 'T');               // note 3, early: the accompaniment jumps to its onset
    const std::vector<Msg> want = {
        {msg(0x91, 48, 100), 300},  {msg(0x99, 36, 80), 550}, // then held at tick 480
        {msg(0x81, 48), 4800},      {msg(0x89, 36), 4800},    // the 4 s limit
        {msg(0x91, 50, 100), 5000}, {msg(0x81, 50), 5100},    // the jump ends what sounded
        {msg(0x91, 52, 100), 5100}};
    EXPECT_EQ(along(), want);
    // Stopping the practice ends what sounds.
    practice.cmdstart()->click();
    EXPECT_EQ(along().back(), (Msg{msg(0x81, 52), 5100}));
    EXPECT_FALSE(follow.nextWake());
}

TEST_F(PracticeAccompanimentTest, TheRightKeysPressIsTheNotesOnsetItsReleaseMovesNothingMore) {
    practice.cmdstart()->click();
    until(300);
    practice.keyPressed('E', 'e'); // note 1 goes down: its onset
    key(700, 'E');                 // its release is the step, which moves nothing more
    until(900);
    practice.keyPressed('Q', 'q'); // a wrong key's press moves nothing either
    key(950, 'Q');
    until(1000);
    practice.keyPressed('E', 'e'); // note 2
    const std::vector<Msg> want = {{msg(0x91, 48, 100), 300},
                                   {msg(0x99, 36, 80), 550},
                                   {msg(0x81, 48), 1000},
                                   {msg(0x91, 50, 100), 1000}};
    EXPECT_EQ(along(), want);
    EXPECT_EQ(score.fumenno, 2); // the practice itself still steps on the release
}

TEST_F(PracticeAccompanimentTest, EveryKeyModeMovesOnWithAnyKeyPlayingWhatLiesBetween) {
    oneclick.trigger();
    practice.cmdstart()->click();
    key(100, 'Q'); // wrong, but this mode moves on
    until(2000);
    const std::vector<Msg> want = {{msg(0x91, 48, 100), 100}, {msg(0x99, 36, 80), 350}};
    EXPECT_EQ(along(), want); // and holds at note 2's onset
    key(2100, 'Q');
    until(2700);
    const std::vector<Msg> more = {{msg(0x91, 48, 100), 100},
                                   {msg(0x99, 36, 80), 350},
                                   {msg(0x81, 48), 2100},
                                   {msg(0x91, 50, 100), 2100},
                                   {msg(0x89, 36), 2350}};
    EXPECT_EQ(along(), more);
}

TEST_F(PracticeAccompanimentTest, TheEndOfTheScoreEndsItAndARestartBeginsAgain) {
    atlastrestart.trigger();
    practice.cmdstart()->click();
    for (std::int64_t t : {100, 200, 300, 400})
        key(t, score.fumen.at(score.fumenno).onpu().at(0));
    EXPECT_TRUE(practice.playing);
    // Everything sounding ended at the end of the pass; note 1 again waits at beat 0.
    const std::vector<Msg> sent = along();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().atMs, 400);
    EXPECT_FALSE(player.anySounding());
    key(500, 'E');
    EXPECT_EQ(along().back(), (Msg{msg(0x91, 48, 100), 500}));
}

class PassageAccompanimentTest : public PracticeAccompanimentTest {
  protected:
    QMenu menu;
    PassageControl control{&menu, ops, score, PerformanceState{}, nullptr, nullptr, &window};

    PassageAccompanimentTest() { practice.setPassage(&control); }
    // A key goes down at ms (the accompaniment takes the note's onset from it) and comes
    // up at upMs (the practice's step).
    void hit(std::int64_t ms, std::int64_t upMs) {
        until(ms);
        const QChar k = score.fumen.at(score.fumenno).onpu().at(0);
        practice.keyPressed(k, k);
        until(upMs);
        practice.step(practice.iscorrect(k, k));
    }
};

TEST_F(PassageAccompanimentTest, EachPassPlaysThePassagesSpanAtItsTempoAndEndsWhatSounds) {
    // Notes 1 and 2, ticks 0 to 960: the first pass at half the tempo (quarters of 1000 ms).
    control.setPassage(Passage{1, 2});
    control.setTrainer({50, 50, 100, true});
    control.speedup()->setChecked(true);
    practice.cmdstart()->click();
    hit(300, 400);
    hit(1500, 2100);
    EXPECT_EQ(practice.passageRun()->pass(), 2);
    hit(2500, 2600);
    until(2800);
    practice.cmdstart()->click();
    const std::vector<Msg> want = {
        {msg(0x91, 48, 100), 300},
        {msg(0x99, 36, 80), 800}, // tick 240 at half the tempo
        {msg(0x81, 48), 1500},
        {msg(0x91, 50, 100), 1500},
        {msg(0x89, 36), 2000},
        // Held at the passage's end; the pass is over at the last note's step.
        {msg(0x81, 50), 2100},
        // The second pass at the full tempo, stopped in its first note.
        {msg(0x91, 48, 100), 2500},
        {msg(0x99, 36, 80), 2750},
        {msg(0x81, 48), 2800},
        {msg(0x89, 36), 2800}};
    EXPECT_EQ(along(), want);
    EXPECT_FALSE(follow.nextWake());

    // Notes 2 and 3: what lies before the passage never starts.
    out.timed.clear();
    control.setPassage(Passage{2, 3});
    control.speedup()->setChecked(false);
    practice.cmdstart()->click();
    hit(3000, 3100);
    until(3600);
    EXPECT_EQ(along(), (std::vector<Msg>{{msg(0x91, 50, 100), 3000}}));
}

} // namespace
