/*
 * Plays scores through the model performance on a recording MIDI output and a fake clock, so
 * onsets, stops and waits compare as exact milliseconds. The clock's wait hook acts while a note
 * sounds, and work queued from there arrives in the pass of pending events after that note. With
 * these two entry points the tests change the tempo, stop, close, abort or delay a running
 * performance. They then compare the messages sent, the reports shown and the state of page,
 * position and start button.
 */
#include "perform/duration.h"
#include "perform/modelperformance.h"
#include "performfixture.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::Msg;
using kelvitan::testing::setScore;

namespace {

const QString kInterrupted = QStringLiteral("演奏は中断されました。");
const QString kFinished = QStringLiteral("演奏は終了しました。");
// Ends each sounding note; a performance that runs to its finish sends one more after its report.
constexpr auto kOff = midimsg::allSoundOff;

TEST(NoteDuration, FollowsTheLengthCodeDotAndHalfToEvenRounding) {
    struct Case {
        int v;
        const char* longcode;
        const char* futen;
        int ms;
    };
    // The length is v divided by the code, times 1.5 when futen is "1", and is rounded once at the
    // end: 3600 / 32 = 112.5 gives 112, but dotted 168.75 gives 169, not 168 from the rounded 112.
    // A zero, blank or non-numeric code counts as a quarter, other futen values add nothing, and a
    // negative v gives 0.
    const std::vector<Case> cases = {
        {3600, "01", " ", 3600}, {3600, "01", "1", 5400},
        {3600, "02", " ", 1800}, {3600, "02", "1", 2700},
        {3600, "04", " ", 900},  {3600, "04", "1", 1350},
        {3600, "08", " ", 450},  {3600, "08", "1", 675},
        {3600, "16", " ", 225},  {3600, "16", "1", 338},
        {3600, "32", " ", 112},  {3600, "32", "1", 169},
        {3600, "4 ", " ", 900},  {3602, "04", " ", 900},
        {3606, "04", " ", 902}, // 900.5, 901.5
        {0, "01", "1", 0},       {3600, "00", " ", 900},
        {3600, "x4", " ", 900}, // not a number: quarter
        {3600, "  ", " ", 900},  {3600, "04", "2", 900},
        {7200, "03", " ", 2400}, {-5, "04", " ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteDurationMs(c.v, c.longcode, c.futen), c.ms)
            << c.v << " '" << c.longcode << "' '" << c.futen << "'";
    // Exact ties go to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up; the two
    // values beside 2.5 show that only the tie itself is special.
    EXPECT_EQ(roundHalfEven(0.5), 0.0);
    EXPECT_EQ(roundHalfEven(1.5), 2.0);
    EXPECT_EQ(roundHalfEven(2.5), 2.0);
    EXPECT_EQ(roundHalfEven(2.4999), 2.0);
    EXPECT_EQ(roundHalfEven(2.5001), 3.0);
}

// The model is declared last because its constructor takes the members above it. The start button
// is a child of the window, which deletes it.
class ModelTest : public ::testing::Test, public kelvitan::testing::PerformFixture {
  protected:
    test::ScriptedPrompter prompter;
    test::RecordingMidiOutput out;
    test::FakeClock clock;
    LivePlay live{out};
    QPushButton* cmdstart = new QPushButton(QStringLiteral("演奏開始"), &window);
    // Read through the model's callback, so a test can change it after construction; while it is
    // true a click must start nothing.
    bool practiceRuns = false;
    ModelPerformance model{
        &window, ops, score, prompter, out, clock, live, cmdstart, [this] { return practiceRuns; }};

    // Base note 60 puts "E" on key 72 and "1" on key 60. The bar value 3600 makes a quarter last
    // 900 ms, the unit behind most expected times here. The model's button has to be enabled
    // because it starts disabled, and click() on a disabled button does nothing.
    ModelTest() {
        live.basenote = 60;
        out.clockMs = [this] { return clock.ms(); };
        model.hscmohanlong()->setRange(0, 7200);
        model.hscmohanlong()->setValue(3600);
        model.cmdmohan()->setEnabled(true);
        cmdstart->setEnabled(true);
    }

    // Delivered in the pass of pending events after the sounding note.
    void queue(std::function<void()> f) {
        // A queued call is needed even though everything is on one thread: a direct one would run
        // f inside the wait itself, before the note has ended.
        QMetaObject::invokeMethod(&window, std::move(f), Qt::QueuedConnection);
    }
    // Runs f once, during the wait of note `note` (1-based).
    void duringNote(int note, std::function<void()> f) {
        // The counter lives in the hook and is not reset between performances, so f does not run
        // again in a second one. Rests wait too and count as notes. Setting the hook replaces an
        // earlier one.
        clock.duringWait = [this, note, f, count = 0](std::int64_t, std::int64_t) mutable {
            if (++count == note)
                f();
        };
    }
    std::vector<Msg> sent() const {
        std::vector<Msg> v;
        for (const auto& s : out.timed)
            v.push_back({s.message, s.atMs});
        return v;
    }
    std::vector<std::int64_t> noteOnTimes() const {
        std::vector<std::int64_t> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFF) == 0x90)
                v.push_back(s.atMs);
        return v;
    }
};

TEST_F(ModelTest, ControlsStandAtTheirPlacesAndStartDisabled) {
    QWidget parent;
    GridCursor c;
    Score s;
    GridOps o{*grid, s, c};
    // A separate instance with its own parent and score, since the fixture has already changed its
    // model's range, value and enabled state. It also shows that the start button and the practice
    // callback may be null.
    ModelPerformance fresh(&parent, o, s, prompter, out, clock, live, nullptr, nullptr);

    auto* label4 = parent.findChild<QLabel*>("Label4");
    auto* label2 = parent.findChild<QLabel*>("Label2");
    ASSERT_TRUE(label4 && label2);
    EXPECT_EQ(label4->text(), "模範演奏の基準の音の長さ");
    EXPECT_EQ(label4->geometry(), QRect(448, 336, 161, 17));
    EXPECT_EQ(label2->text(), "短い" + QString(12, QChar(0x3000)) + "長い");
    EXPECT_EQ(label2->geometry(), QRect(448, 352, 161, 17));
    // Both labels in the window's default font, and "長い" inside the label.
    for (const QLabel* l : {label4, label2}) {
        EXPECT_EQ(l->font().family(), parent.font().family());
        EXPECT_EQ(l->font().pointSizeF(), parent.font().pointSizeF());
    }
    // The twelve full-width spaces push the last word to the right end, so a wider font would cut
    // it off at 161 pixels.
    EXPECT_LE(QFontMetrics(label2->font()).horizontalAdvance(label2->text()), label2->width());

    QScrollBar* bar = fresh.hscmohanlong();
    EXPECT_EQ(bar->objectName(), "hscmohanlong");
    EXPECT_EQ(bar->parentWidget(), &parent);
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->geometry(), QRect(448, 368, 137, 17));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 6000);
    EXPECT_EQ(bar->value(), 3000);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);

    QPushButton* b = fresh.cmdmohan();
    EXPECT_EQ(b->objectName(), "cmdmohan");
    EXPECT_EQ(b->text(), "模範演奏");
    EXPECT_EQ(b->geometry(), QRect(432, 392, 105, 25));
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 14.25);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(fresh.running());
}

TEST_F(ModelTest, EveryLengthAndDotSoundsItsDurationThenEnds) {
    const char* codes[] = {"01", "02", "04", "08", "16", "32"};
    score.fumen.reset();
    std::vector<int> expected;
    int k = 1;
    for (const char* futen : {" ", "1"})
        for (const char* code : codes) {
            score.fumen.set(k++, FumenData("E", code, futen, " ", ""));
            expected.push_back(noteDurationMs(3600, code, futen));
        }
    score.onpusu = k - 1;
    // The list above comes from the function that the model is expected to agree with, so the
    // literal values keep a shared error from passing unnoticed.
    EXPECT_EQ(expected,
              (std::vector<int>{3600, 1800, 900, 450, 225, 112, 5400, 2700, 1350, 675, 338, 169}));

    bool markedAtEnd = false;
    bool cmdstartAtEnd = true;
    std::size_t sentAtEnd = 0;
    // The state has to be taken while the report is showing: after a finished run the marks are
    // still on the page then, and they are gone once mohanClick returns.
    prompter.onReport = [&](const QString&) {
        markedAtEnd = marked(1) && marked(12);
        cmdstartAtEnd = cmdstart->isEnabled();
        sentAtEnd = out.messages.size();
    };
    model.cmdmohan()->click();

    // Each note starts where the previous one stopped, with no gap. The durations add up to 17719
    // ms, the time of both the last note's stop and the closing one.
    std::vector<Msg> want;
    std::int64_t t = 0;
    for (int d : expected) {
        want.push_back({midimsg::noteOn(72), t});
        t += d;
        want.push_back({kOff, t});
    }
    want.push_back({kOff, t});
    EXPECT_EQ(sent(), want);
    EXPECT_EQ(clock.pendingPasses, 12);
    EXPECT_EQ(prompter.reports, QStringList{kFinished});
    EXPECT_TRUE(markedAtEnd);
    EXPECT_FALSE(cmdstartAtEnd);
    EXPECT_EQ(sentAtEnd, want.size() - 1); // the last all sound off follows the OK
    EXPECT_TRUE(cmdstart->isEnabled());
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_FALSE(model.running());
}

TEST_F(ModelTest, RestWaitsSilentlyAndTheRingMarksNoteByNote) {
    setScore(score, "E T", "08");
    struct Seen {
        int fumenno;
        bool m1, m2, m3;
    };
    std::vector<Seen> inPass;
    std::vector<Seen> inWait;
    // Takes two snapshots per note, one while it sounds and one in the pass that follows, to show
    // what changes between them.
    clock.duringWait = [&](std::int64_t, std::int64_t) {
        inWait.push_back({score.fumenno, marked(1), marked(2), marked(3)});
        queue([&] { inPass.push_back({score.fumenno, marked(1), marked(2), marked(3)}); });
    };
    model.mohanClick();

    ASSERT_EQ(inWait.size(), 3u);
    ASSERT_EQ(inPass.size(), 3u);
    const bool wantMarks[3][3] = {{true, false, false}, {true, true, false}, {true, true, true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inWait[i].fumenno, i + 1);
        // The position has already moved on when pending events run, so a handler there sees the
        // next note's number while the ring marks stop at the note just ended.
        EXPECT_EQ(inPass[i].fumenno, i + 2);
        EXPECT_EQ((std::array{inPass[i].m1, inPass[i].m2, inPass[i].m3}),
                  (std::array{wantMarks[i][0], wantMarks[i][1], wantMarks[i][2]}))
            << "after note " << i + 1;
    }
    EXPECT_FALSE(inWait[0].m1); // the sounding note is shown unmarked
    // The rest sends nothing, not even a stop: "T" starts at 900, after 450 ms of sound and 450 ms
    // of silence.
    EXPECT_EQ(sent(), (std::vector<Msg>{{midimsg::noteOn(72), 0},
                                        {kOff, 450},
                                        {midimsg::noteOn(74), 900},
                                        {kOff, 1350},
                                        {kOff, 1350}}));
}

TEST_F(ModelTest, PitchCodesPlayTheirKeysInEitherCase) {
    setScore(score, "qQ0mM1");
    model.mohanClick();
    // Upper and lower case of a letter give the same key, and digits are pitch codes as well. The
    // extra stop at the end belongs to the finish.
    const std::vector<std::uint32_t> want = {midimsg::noteOn(70),
                                             kOff,
                                             midimsg::noteOn(70),
                                             kOff,
                                             midimsg::noteOn(69),
                                             kOff,
                                             midimsg::noteOn(95),
                                             kOff,
                                             midimsg::noteOn(95),
                                             kOff,
                                             midimsg::noteOn(60),
                                             kOff,
                                             kOff};
    EXPECT_EQ(out.messages, want);
}

TEST_F(ModelTest, EscDuringAWholeNoteStopsAfterIt) {
    setScore(score, "ET", "01");
    // The flag is set in the pass after the first note, so that note keeps its full 3600 ms and
    // "T" never starts.
    duringNote(1, [&] { queue([&] { live.stopflag = true; }); });
    struct AtReport {
        bool clean;
        int fumenno;
        bool cmdstart;
    } at{};
    // An interrupted run puts page and position back before its report, unlike a finished one, but
    // the start button stays disabled until the report is gone.
    prompter.onReport = [&](const QString&) {
        at = {showsCleanPage1(), score.fumenno, cmdstart->isEnabled()};
    };
    model.mohanClick();
    EXPECT_EQ(sent(), (std::vector<Msg>{{midimsg::noteOn(72), 0}, {kOff, 3600}}));
    EXPECT_EQ(prompter.reports, QStringList{kInterrupted});
    EXPECT_TRUE(at.clean);
    EXPECT_EQ(at.fumenno, 1);
    EXPECT_FALSE(at.cmdstart);
    EXPECT_TRUE(cmdstart->isEnabled());
    EXPECT_FALSE(model.running());
    EXPECT_TRUE(live.stopflag); // kept until the next start
}

TEST_F(ModelTest, StartClearsAnOldStopRequestAndTheSelection) {
    setScore(score, "ET");
    // A stopped run leaves this flag set. If the start did not clear it, the new run would end
    // early and report an interruption.
    live.stopflag = true;
    ops.markselect(0, 2);
    bool disabledWhilePlaying = false;
    duringNote(1, [&] { disabledWhilePlaying = !cmdstart->isEnabled() && model.running(); });
    model.mohanClick();
    EXPECT_TRUE(disabledWhilePlaying);
    EXPECT_EQ(noteOnTimes().size(), 2u);
    EXPECT_EQ(prompter.reports, QStringList{kFinished});
    EXPECT_FALSE(grid->cell(0, 2).selected);
}

TEST_F(ModelTest, ScrollBarIsReadForEveryNote) {
    setScore(score, "ETU");
    duringNote(1, [&] { model.hscmohanlong()->setValue(1800); });
    model.mohanClick();
    // The bar moves during the first wait, whose length is already fixed, so that note keeps 900
    // ms and the next two take 450.
    EXPECT_EQ(clock.waitsMs, (std::vector<std::int64_t>{900, 450, 450}));

    out.messages.clear();
    out.timed.clear();
    clock.duringWait = nullptr;
    model.hscmohanlong()->setValue(0);
    model.mohanClick();
    // At bar value 0 no fake time passes, so all three onsets share the time at which the run
    // ends. The notes still send their on and off pairs: 3 x 2 plus the closing stop makes 7.
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>(3, clock.ms())));
    EXPECT_EQ(out.messages.size(), 7u);
}

TEST_F(ModelTest, EmptyScoreEndsAtOnce) {
    setScore(score, "");
    model.mohanClick();
    // With no notes the run goes straight to the normal finish: the closing stop and the finished
    // report, without a wait.
    EXPECT_EQ(out.messages, std::vector<std::uint32_t>{kOff});
    EXPECT_EQ(prompter.reports, QStringList{kFinished});
    EXPECT_TRUE(clock.waitsMs.empty());
    EXPECT_TRUE(cmdstart->isEnabled());
}

TEST_F(ModelTest, UnknownPitchCodeEndsTheWayTheStopDoes) {
    setScore(score, "E#T");
    // Disabled beforehand to show that the end of a run enables the button outright and does not
    // restore the state it had before.
    cmdstart->setEnabled(false);
    model.mohanClick();
    // "E" plays in full, then "#", which has no key, ends the run before "T". As with a stop, the
    // closing extra message is not sent.
    EXPECT_EQ(out.messages, (std::vector<std::uint32_t>{midimsg::noteOn(72), kOff}));
    EXPECT_EQ(prompter.reports, QStringList{kInterrupted});
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_TRUE(cmdstart->isEnabled());
    EXPECT_FALSE(model.running());
}

TEST_F(ModelTest, CloseRequestEndsAfterTheSoundingNoteThenCallsBack) {
    setScore(score, "ETU");
    int closed = 0;
    // The request arrives in the pass after the second note, so "U" is never played.
    duringNote(2, [&] { queue([&] { model.requestClose([&] { ++closed; }); }); });
    model.mohanClick();
    EXPECT_EQ(closed, 0); // not from inside the click handler
    EXPECT_FALSE(model.running());
    // The callback comes through the event loop once the click handler has returned. Run any
    // earlier, a callback that destroys the window would do so under a handler still on the stack.
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(out.messages,
              (std::vector<std::uint32_t>{midimsg::noteOn(72), kOff, midimsg::noteOn(74), kOff}));
    EXPECT_TRUE(prompter.reports.isEmpty());

    model.requestClose([&] { ++closed; }); // nothing runs: at once
    EXPECT_EQ(closed, 2);

    // Asked for while the closing message shows: honoured once it is gone.
    clock.duringWait = nullptr;
    prompter.onReport = [&](const QString&) { model.requestClose([&] { ++closed; }); };
    model.mohanClick();
    EXPECT_EQ(prompter.reports, QStringList{kFinished});
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 3);
}

TEST_F(ModelTest, AbortEndsAfterThePassWithoutAMessage) {
    setScore(score, "ETU");
    // The queued work swaps the score while the performance loop is still on the stack. After the
    // abort the loop must neither play from the new score nor disturb the position and page set
    // here.
    duringNote(1, [&] {
        queue([&] {
            model.requestAbort();
            setScore(score, "ZXCVB"); // what an open would do under the performance
            ops.resetcursor();
            ops.showpage(1);
        });
    });
    model.mohanClick();
    EXPECT_EQ(out.messages, (std::vector<std::uint32_t>{midimsg::noteOn(72), kOff}));
    EXPECT_TRUE(prompter.reports.isEmpty());
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_TRUE(cmdstart->isEnabled());
    EXPECT_FALSE(model.running());

    model.requestAbort(); // nothing runs: no effect on the next performance
    model.mohanClick();
    // The record is not cleared between runs: one onset from the aborted run and five from
    // "ZXCVB". An abort kept from the idle call would have cut the second run short.
    EXPECT_EQ(noteOnTimes().size(), 1u + 5u);
}

TEST_F(ModelTest, SecondClickAndClickDuringPracticeStartNothing) {
    setScore(score, "ET");
    // The click is handled while the first performance is still on the stack; a nested start would
    // show up as extra notes and a second report.
    duringNote(1, [&] { queue([&] { model.cmdmohan()->click(); }); });
    model.mohanClick();
    EXPECT_EQ(out.messages, (std::vector<std::uint32_t>{midimsg::noteOn(72), kOff,
                                                        midimsg::noteOn(74), kOff, kOff}));
    EXPECT_EQ(prompter.reports, QStringList{kFinished});

    out.messages.clear();
    practiceRuns = true;
    score.fumenno = 5;
    model.cmdmohan()->click();
    EXPECT_TRUE(out.messages.empty());
    // The refused click must also leave the position alone, since the running practice depends on
    // it.
    EXPECT_EQ(score.fumenno, 5);
    EXPECT_TRUE(cmdstart->isEnabled());
}

TEST_F(ModelTest, SmallLatenessDoesNotAccumulate) {
    setScore(score, "EEEEEEEEEE");
    // Each wait ends 5 ms late, but the next due time is counted from the schedule and not from
    // the late wake-up. The third onset is therefore at 1805, not 1810.
    clock.duringWait = [&](std::int64_t, std::int64_t) { clock.t += std::chrono::milliseconds(5); };
    model.mohanClick();
    std::vector<std::int64_t> want = {0};
    for (int k = 1; k < 10; ++k)
        want.push_back(900 * k + 5);
    EXPECT_EQ(noteOnTimes(), want);
}

TEST_F(ModelTest, LateOnsetStartsAFreshSchedule) {
    setScore(score, "EEEE");
    // A dialog in the pass after note 2 holds the loop for 100 ms.
    duringNote(2, [&] { queue([&] { clock.t += std::chrono::milliseconds(100); }); });
    model.mohanClick();
    // The third note was due at 1800 and starts at 1900. That delay is beyond the threshold, so
    // later times count from 1900: the fourth comes at 2800 and no note is shortened.
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{0, 900, 1900, 2800}));
    EXPECT_EQ(clock.waitsMs, (std::vector<std::int64_t>{900, 900, 900, 900}));

    // Just under the threshold the note after it is shortened to keep the beat.
    out.timed.clear();
    clock.waitsMs.clear();
    // A delay of exactly this value still keeps the old schedule. Its count is used below as
    // milliseconds, so the constant has to stay in that unit.
    const auto late = ModelPerformance::kLateOnset;
    duringNote(2, [&] { queue([&] { clock.t += late; }); });
    // The clock runs on from the first performance, so the expected onsets are relative to this
    // start.
    const std::int64_t t0 = clock.ms();
    model.mohanClick();
    const std::int64_t l = late.count();
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{t0, t0 + 900, t0 + 1800 + l, t0 + 2700}));
    // The third note starts late by l but gives the time back: its wait is 900 - l, and the fourth
    // onset is again on the beat at 2700.
    EXPECT_EQ(clock.waitsMs, (std::vector<std::int64_t>{900, 900, 900 - l, 900}));
}

} // namespace
