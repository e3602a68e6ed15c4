/*
 * Runs practice and model playing over a chosen passage of the score, with a real grid and with
 * fakes for the prompter, the MIDI output and the clock. Both performances share one
 * PassageControl, so the passage and options set on it steer whichever is started. A test puts in
 * the score first, then the passage and the options, and then enables and clicks a start button.
 * Keys are fed in as characters, and the outcome is read back from the recorded messages, the
 * reports, the grid and the percentages sent to the tempo label.
 */
#include "perform/duration.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "perform/passagecontrol.h"
#include "perform/practice.h"
#include "performfixture.h"
#include "sound/keylayout.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "support/fakes.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace kelvitan;
using kelvitan::testing::setScore;

namespace {

const QString kGoal = QStringLiteral("目標の速さで弾けました。");
const QString kFinished = QStringLiteral("演奏は終了しました。");
const QString kInterrupted = QStringLiteral("演奏は中断されました。");
// Twenty notes, each its own key: a key names the note it plays.
const QString kTwenty = QStringLiteral("1234567890QWERTYUIOP");

// The members are built in the order they stand in: live needs out, practice needs the five
// actions, and model is handed practice's start button. Moving a declaration up can pass on
// something not yet constructed.
class PassagePerformTest : public ::testing::Test, public kelvitan::testing::PerformFixture {
  public:
    QAction OKclick, oneclick, atlaststop, atlastrestart, saiten;
    test::ScriptedPrompter prompter;
    test::RecordingMidiOutput out;
    test::FakeClock clock;
    LivePlay live{out};
    Guidance guidance{false, true, false};
    Practice practice{&window, ops, score, prompter,
                      PracticeOptions{&OKclick, &oneclick, &atlaststop, &atlastrestart, &saiten}};
    ModelPerformance model{
        &window, ops, score, prompter, out, clock, live, practice.cmdstart(), [this] {
            return practice.running();
        }};
    QMenu menu;
    // busy() is called while the fixture is still being built, but its lambdas only hold this and
    // look at model and practice when they are called.
    PassageControl control{&menu, ops, score, busy(), nullptr, nullptr, &window};
    std::vector<int> tempos; // what the tempo label was told

    // basenote 60 is the offset that noteOns takes off again, and the fake clock stamps each
    // outgoing message, so note times come out exact.
    PassagePerformTest() {
        live.basenote = 60;
        out.clockMs = [this] { return clock.ms(); };
        // The range goes before the value, because a scroll bar clamps a value to its current
        // range. A whole note of 1800 ms makes the "04" notes 450 ms long, which the expected
        // times below rest on.
        model.hscmohanlong()->setRange(0, 7200);
        model.hscmohanlong()->setValue(1800);
        practice.setPassage(&control);
        model.setPassage(&control);
        practice.guide().setGuidance(&guidance);
        model.setGuidance(&guidance);
        QObject::connect(&control, &PassageControl::tempoPercentChanged,
                         [this](int p) { tempos.push_back(p); });
    }
    PerformanceState busy() {
        PerformanceState b;
        b.modelRunning = [this] { return model.running(); };
        b.practiceRunning = [this] { return practice.running(); };
        return b;
    }
    // Also checks that the control took the range unchanged. A failed ASSERT leaves only this
    // helper, so the calling test still goes on.
    void setPassage(int first, int last) {
        control.setPassage(Passage{first, last});
        ASSERT_EQ(control.passage(), (Passage{first, last}));
    }
    void trainer(int start, int step, int goal) {
        control.setTrainer({start, step, goal, true});
        control.speedup()->setChecked(true);
    }
    // A key character plays that key; '#' clicks the start button.
    void play(const QString& keys) {
        // X is not among the twenty keys, so it serves as the wrong key everywhere. In "#5X678"
        // the X is a miss at note 6, and the 6 after it is the second try.
        for (QChar k : keys) {
            if (k == u'#') {
                practice.cmdstart()->click();
                continue;
            }
            // Keys left over after a run has ended are dropped. The verdict is formed before step,
            // which may move the current note.
            if (practice.playing)
                practice.step(practice.iscorrect(k.toUpper(), k.toLower()));
        }
    }
    // The low byte is the status, 0x90 for a note-on of the first channel, and the next byte is
    // the key. Key 64 gives 4, the fifth note of kTwenty, as the first one gives 0.
    std::vector<int> noteOns() const {
        std::vector<int> v;
        for (std::uint32_t m : out.messages)
            if ((m & 0xFF) == 0x90)
                v.push_back(int((m >> 8) & 0x7F) - 60);
        return v;
    }
    std::vector<std::int64_t> noteOnTimes() const {
        std::vector<std::int64_t> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFF) == 0x90)
                v.push_back(s.atMs);
        return v;
    }
    // Counts the cells flagged as passage on the grid as drawn now. Rows count from 0 but columns
    // from 1.
    int tinted() const {
        int n = 0;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                n += grid->cell(row, col).passage ? 1 : 0;
        return n;
    }
};

// Each row is a whole run: set the passage, apply the options, play the keys, then compare the
// state. One fixture serves all rows, so whatever a row changes has to be put back at the top of
// the loop.
TEST_F(PassagePerformTest, PracticeRunsOverThePassageInEachWayAndOption) {
    struct Case {
        const char* name;
        int first, last;
        std::function<void(PassagePerformTest&)> setup;
        QString keys;
        bool playing;
        // The current note after the last key. A run that has ended is back at the first note of
        // the page where the passage starts: 1 for 5 to 8, 49 for 50 to 52.
        int fumenno;
        QString review;
        int tempo = 0; // the tempo label's percentage now; 0 is none
        QStringList reports = {};
    };
    const auto none = [](PassagePerformTest&) {};
    const auto everyKey = [](PassagePerformTest& f) { f.oneclick.trigger(); };
    const auto repeating = [](PassagePerformTest& f) { f.control.repeat()->setChecked(true); };
    const auto retrying = [](PassagePerformTest& f) { f.control.restart()->setChecked(true); };
    const auto retryOneclick = [&](PassagePerformTest& f) {
        everyKey(f);
        retrying(f);
    };
    const auto repeatOneclick = [&](PassagePerformTest& f) {
        everyKey(f);
        repeating(f);
    };
    // The repeat option stays off here; the score's own restart option is enough to send the
    // passage round again.
    const auto restartAtEnd = [](PassagePerformTest& f) { f.atlastrestart.trigger(); };
    // Turning grading on also selects oneclick, so in "#5X78" the X uses up note 6 and three of
    // four notes are right, 75%.
    const auto grading = [](PassagePerformTest& f) { f.saiten.trigger(); };
    // Clean passes run at 90, 95 and 100, and a clean one at 100 ends the run. With a mistake in
    // the third pass the fourth is played at 95, and as that one is clean the label then shows
    // 100.
    const auto speedup = [](PassagePerformTest& f) { f.trainer(90, 5, 100); };
    // A wrong key moves on here, so the mistake counts when the pass ends: 90, then 95, then back
    // to 90.
    const auto speedupEveryKey = [&](PassagePerformTest& f) {
        everyKey(f);
        speedup(f);
    };
    // clang-format off
    const Case cases[] = {
        {"start: the current note is the passage's first", 5, 8, none, "#", true, 5, ""},
        {"OKclick: its notes, then the run stops", 5, 8, none, "#5X678", false, 1,
         "間違えた音符: 6"},
        {"oneclick: a wrong key moves on", 5, 8, everyKey, "#5X78", false, 1, "間違えた音符: 6"},
        {"repeat, OKclick: back at the first note, the review of pass 2", 5, 8, repeating,
         "#5678" "5X678", true, 5, "2回目: 間違えた音符: 6"},
        {"repeat, oneclick", 5, 8, repeatOneclick, "#5678" "5XX8" "5", true, 6,
         "2回目: 間違えた音符: 6, 7"},
        {"repeat, stopped with the button: the pass in progress", 5, 8, repeating,
         "#5678" "5X#", false, 1, "2回目: 間違えた音符: 6"},
        {"restart at the end of the score repeats the passage", 5, 8, restartAtEnd,
         "#5678" "56", true, 7, "1回目: 間違えた音符: なし"},
        {"a mistake, OKclick: back to the first note at once", 5, 8, retrying, "#56X", true, 5,
         "1回目: 間違えた音符: 7"},
        {"a mistake, oneclick: back at once, then a clean pass ends it", 5, 8, retryOneclick,
         "#5X" "5678", false, 1, "2回目: 間違えた音符: なし"},
        {"grading counts the passage only", 5, 8, grading, "#5X78", false, 1,
         "間違えた音符: 6", 0, {QStringLiteral("演奏した音符の正解率は75%です。   \r正解数=3　全音符数=4")}},
        {"trainer: three clean passes from 90 % reach the goal", 5, 8, speedup,
         "#5678" "5678" "5678", false, 1, "3回目: 間違えた音符: なし", 0, {kGoal}},
        {"trainer: a pass with a mistake does not end it", 5, 8, speedup,
         "#5678" "5678" "5X678" "5678", true, 5, "4回目: 間違えた音符: なし", 100},
        {"trainer, oneclick: a wrong key moves on, the next pass is slower", 5, 8,
         speedupEveryKey, "#5678" "5X78", true, 5, "2回目: 間違えた音符: 6", 90},
        {"trainer: the first pass at the start", 5, 8, speedup, "#56", true, 7, "", 90},
        {"a passage on page 2 starts and ends there", 50, 52, none, "#", true, 50, ""},
        {"... and ends on its page", 50, 52, none, "#" "0QW", false, 49, "間違えた音符: なし"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A passage from 50 needs the sixty-note score. Page 2 starts at 49, and notes 50 to 52
        // are the keys 0, Q and W.
        setScore(score, c.first > 40 ? kTwenty.repeated(3) : kTwenty);
        ops.showpage(1);
        score.fumenno = 1;
        OKclick.setChecked(true);
        oneclick.setChecked(false);
        atlaststop.setChecked(true);
        atlastrestart.setChecked(false);
        saiten.setChecked(false);
        control.repeat()->setChecked(false);
        control.restart()->setChecked(false);
        control.speedup()->setChecked(false);
        prompter.reports.clear();
        // Cleared after the options are put back, so a signal set off by that cannot pass for one
        // of this row.
        tempos.clear();
        setPassage(c.first, c.last);
        c.setup(*this);
        // click() does nothing on a disabled button.
        practice.cmdstart()->setEnabled(true);
        play(c.keys);
        EXPECT_EQ(practice.playing, c.playing);
        EXPECT_EQ(score.fumenno, c.fumenno);
        EXPECT_EQ(practice.guide().review(), c.review);
        EXPECT_EQ(prompter.reports, c.reports);
        // -1 stands for no signal at all, so a row that expects 0 also proves that the label was
        // told something.
        EXPECT_EQ(tempos.empty() ? -1 : tempos.back(), c.tempo);
        // A run still going is stopped here; otherwise the next row's '#' would stop it instead of
        // starting its own.
        if (practice.playing)
            practice.cmdstart()->click();
    }
}

TEST_F(PassagePerformTest, PracticeRingAndTintAcrossAPageAndRestsAtTheEnds) {
    // Notes 45 to 50 of sixty, 45 and 50 rests: the ring starts on page 1 with
    // row 0 already holding 49 onward, and the passage ends without the rest
    // after it being any business of the run.
    QString pitches = kTwenty.repeated(3);
    // Indexes are one less than note numbers: 44 is note 45 and 49 is note 50.
    pitches[44] = u' ';
    pitches[49] = u' ';
    setScore(score, pitches);
    ops.showpage(1);
    setPassage(45, 50);
    saiten.trigger();       // grading: oneclick
    EXPECT_EQ(tinted(), 4); // page 1 ends at 48
    practice.cmdstart()->setEnabled(true);
    play("#");
    EXPECT_EQ(score.fumenno, 45);
    // Note 45 is the 13th of row 2, which starts at 33.
    EXPECT_EQ(shownAt(2, 13), 45);
    EXPECT_EQ(shownAt(0, 1), 49); // the row ahead of the cursor
    EXPECT_EQ(tinted(), 6);       // 45 to 48 in row 2, 49 and 50 in row 0
    play(" 678");                 // the rest needs the space bar; 49 is "9"
    EXPECT_TRUE(marked(45) && marked(48));
    EXPECT_EQ(score.fumenno, 49);
    play("9");
    EXPECT_FALSE(practice.playing);
    // The rest at 50 is passed over within the passage and counted: 6 of 6.
    EXPECT_EQ(prompter.reports, QStringList{QStringLiteral(
                                    "演奏した音符の正解率は100%です。   \r正解数=6　全音符数=6")});
    // The passage starts at 45, so the end shows page 1, although its last notes are on page 2.
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
}

TEST_F(PassagePerformTest, ModelPlaysThePassageOnceWithoutOptions) {
    setScore(score, kTwenty);
    setPassage(5, 8);
    model.cmdmohan()->setEnabled(true);
    model.cmdmohan()->click();
    EXPECT_EQ(noteOns(), (std::vector<int>{4, 5, 6, 7}));
    // The first note sounds at 0, with no lead-in, and the others follow 450 ms apart.
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{0, 450, 900, 1350}));
    EXPECT_EQ(prompter.reports, QStringList{kFinished});
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    // Without the trainer the label gets 0 both times, so no percentage is shown.
    EXPECT_EQ(tempos, (std::vector<int>{0, 0}));
}

TEST_F(PassagePerformTest, ModelRepeatsAtTheTrainersTempoUntilTheGoal) {
    setScore(score, kTwenty);
    setPassage(5, 8);
    control.repeat()->setChecked(true);
    trainer(90, 5, 100);
    std::vector<int> shownAtEachNote;
    model.cmdmohan()->setEnabled(true);
    model.cmdmohan()->click();

    EXPECT_EQ(noteOns(), (std::vector<int>{4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7}));
    // At 90 % a whole note is 2000 ms, at 95 % 1895, at 100 % the bar's 1800;
    // half a whole note's pause before each pass after the first.
    std::vector<std::int64_t> want;
    std::int64_t t = 0;
    // Pass 1 is four notes of 500 ms, so pass 2 starts at 2000 + 1895 / 2 = 2947, in whole
    // milliseconds. Note lengths come from noteDurationMs, so their rounding is the same as in
    // playing.
    for (int v : {2000, 1895, 1800}) {
        if (t > 0)
            t += v / 2;
        for (int k = 0; k < 4; ++k, t += noteDurationMs(v, "04", " "))
            want.push_back(t);
    }
    EXPECT_EQ(noteOnTimes(), want);
    EXPECT_EQ(prompter.reports, QStringList{kGoal});
    // One signal for each pass, then 0 to take the percentage away at the end.
    EXPECT_EQ(tempos, (std::vector<int>{90, 95, 100, 0}));
    EXPECT_EQ(model.hscmohanlong()->value(), 1800); // the bar itself is not moved
    EXPECT_FALSE(model.running());
}

TEST_F(PassagePerformTest, ModelWithTheMetronomeCountsInEachPassAndEscEndsIt) {
    setScore(score, kTwenty.repeated(3));
    setPassage(50, 51);
    control.repeat()->setChecked(true);
    guidance.metronome = true;
    // Esc while pass 3's second note sounds.
    clock.duringWait = [&](std::int64_t, std::int64_t) {
        // Two notes a pass make the sixth note-on the second of pass 3. Repeating without the
        // trainer has no end of its own, so this flag is what ends the run.
        if (noteOns().size() == 6)
            live.stopflag = true;
    };
    bool onPage2 = false;
    // Looks at the grid while the report is up, which shows that page 2 was drawn before it and
    // not after.
    prompter.onReport = [&](const QString&) { onPage2 = shownAt(0, 1) == 49; };
    model.cmdmohan()->setEnabled(true);
    model.cmdmohan()->click();
    EXPECT_EQ(noteOns(), (std::vector<int>{9, 10, 9, 10, 9, 10}));
    int countIns = 0;
    for (std::uint32_t m : out.messages)
        countIns += m == Metronome::drumKit ? 1 : 0;
    // The drum kit message goes out once for each count-in, so three of them mean that every pass
    // was counted in.
    EXPECT_EQ(countIns, 3);
    EXPECT_EQ(prompter.reports, QStringList{kInterrupted});
    EXPECT_TRUE(onPage2);
    EXPECT_EQ(score.fumenno, 49);
}

TEST_F(PassagePerformTest, NoPassageAndNoOptionsLeavesThePerformancesAsTheyWere) {
    setScore(score, "ETY");
    EXPECT_FALSE(control.plan().has_value());
    model.cmdmohan()->setEnabled(true);
    model.cmdmohan()->click();
    EXPECT_EQ(noteOns().size(), 3u);
    // Without a plan the label is not told even 0, unlike a run over a passage without the
    // trainer.
    EXPECT_TRUE(tempos.empty());
    // With an option but no passage, the whole score is the passage.
    control.repeat()->setChecked(true);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(control.plan().has_value());
    EXPECT_EQ(control.plan()->range(), (Passage{1, 3}));
}

} // namespace
