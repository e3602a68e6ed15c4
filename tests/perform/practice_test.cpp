/*
 * Plays practice runs key by key on a real grid, with a prompter that records the reports. The
 * start button begins and stops a run, each key is compared by iscorrect, and step then uses that
 * verdict to mark the note and move on, or to wait. What step does depends on five option items,
 * which can be switched during a run. At the end of the score the run stops or goes round, and
 * with grading on a stop reports the share of right notes.
 */
#include "perform/practice.h"
#include "performfixture.h"
#include "support/fakes.h"

#include <QAction>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::setScore;

namespace {

const QString kStart = QStringLiteral("演奏開始");
const QString kStop = QStringLiteral("演奏中止");

// The actions are declared before practice, which is given pointers to them, so they also outlive
// it: members are destroyed in reverse order.
class PracticeTest : public ::testing::Test, public kelvitan::testing::PerformFixture {
  protected:
    QAction OKclick{"正解の音が鳴るまで進まない"};
    QAction oneclick{"１音引く毎に先へ進む"};
    QAction atlaststop{"譜面データがなくなったら演奏を終了する。"};
    QAction atlastrestart{"譜面データがなくなったら最初に戻って演奏を続ける。"};
    QAction saiten{"採点機能を使用する。"};
    test::ScriptedPrompter prompter;
    Practice practice{&window, ops, score, prompter,
                      PracticeOptions{&OKclick, &oneclick, &atlaststop, &atlastrestart, &saiten}};

    // What the key release does: compare, then the step while playing.
    void release(QChar key) {
        // The comparison runs even when nothing is playing, and it has to come before step, which
        // changes the current note it compares with.
        const bool correct = practice.iscorrect(key.toUpper(), key.toLower());
        if (practice.playing)
            practice.step(correct);
    }
    // Esc skips the comparison and passes the note as right.
    void releaseEsc() {
        if (practice.playing)
            practice.step(true);
    }
    void play(const QString& keys) {
        for (QChar k : keys)
            release(k);
    }
    // Enabled first, because the button starts out disabled and a click would then do nothing. The
    // same click during a run stops it.
    void start() {
        practice.cmdstart()->setEnabled(true);
        practice.cmdstart()->click();
    }
    // The order of these five is the order of the expected lists below.
    std::vector<bool> checks() const {
        return {OKclick.isChecked(), oneclick.isChecked(), atlaststop.isChecked(),
                atlastrestart.isChecked(), saiten.isChecked()};
    }
};

TEST_F(PracticeTest, ButtonStartsDisabledAndOptionsHaveTheirStartMarks) {
    QPushButton* b = practice.cmdstart();
    EXPECT_EQ(b->objectName(), "cmdstart");
    EXPECT_EQ(b->parentWidget(), &window);
    EXPECT_EQ(b->text(), kStart);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->geometry(), QRect(544, 392, 105, 25));
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 15.75);
    EXPECT_FALSE(practice.running());
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, true, false, false}));
}

// The clicks build on each other: each row starts from the marks the row before it left, so rows
// cannot be reordered or taken out singly. OKclick and oneclick exclude each other, as do
// atlaststop and atlastrestart. Grading selects oneclick and atlaststop when it goes on, but both
// can be changed afterwards.
TEST_F(PracticeTest, OptionItemsFollowTheirTable) {
    struct Case {
        QAction* item;
        std::vector<bool> after; // OKclick, oneclick, atlaststop, atlastrestart, saiten
    };
    const std::vector<Case> cases = {
        {&OKclick, {true, false, true, false, false}}, // a checked item stays checked
        {&oneclick, {false, true, true, false, false}},
        {&oneclick, {false, true, true, false, false}},
        {&OKclick, {true, false, true, false, false}},
        {&atlastrestart, {true, false, false, true, false}},
        {&atlastrestart, {true, false, false, true, false}},
        {&saiten, {false, true, true, false, true}}, // grading on sets its options
        {&OKclick, {true, false, true, false, true}},
        {&atlastrestart, {true, false, false, true, true}},
        {&saiten, {true, false, false, true, false}}, // grading off touches nothing else
        {&atlaststop, {true, false, true, false, false}},
        {&atlaststop, {true, false, true, false, false}},
    };
    // A value no click should change; it is checked after all the rows.
    practice.seikaisu = 7;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].item->trigger();
        EXPECT_EQ(checks(), cases[i].after)
            << "click " << i << " on " << cases[i].item->text().toStdString();
    }
    EXPECT_EQ(practice.seikaisu, 7);
}

// A key comes in as its upper and lower case characters, and either may equal the note's code.
// Neither the key nor the code is converted for the comparison.
TEST_F(PracticeTest, IscorrectComparesExactlyWithEitherCharacter) {
    setScore(score, "Ee 1");
    EXPECT_TRUE(practice.iscorrect('E', 'e'));
    EXPECT_FALSE(practice.iscorrect('R', 'r'));
    score.fumenno = 2; // a lower-case code is matched by the lower-case character only
    EXPECT_TRUE(practice.iscorrect('E', 'e'));
    EXPECT_FALSE(practice.iscorrect('E', 'E'));
    score.fumenno = 3;
    EXPECT_TRUE(practice.iscorrect(' ', ' '));
    score.fumenno = 4;
    EXPECT_TRUE(practice.iscorrect('1', '1'));
}

TEST_F(PracticeTest, OkclickWaitsForTheRightKeyAndOneclickTakesAnyKey) {
    setScore(score, "ETUI");
    start();
    release('R');
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_FALSE(marked(1));
    EXPECT_EQ(cellOf(1).onpu, "E");
    release('e');
    EXPECT_EQ(score.fumenno, 2);
    EXPECT_TRUE(marked(1));
    // Marking a played note also blanks its pitch on the grid; the lyric stays.
    EXPECT_EQ(cellOf(1).onpu, "");
    EXPECT_EQ(cellOf(1).song, "1");

    // The change is made in the middle of the run and already holds for the next key.
    oneclick.trigger();
    release('Z');
    EXPECT_EQ(score.fumenno, 3);
    EXPECT_TRUE(marked(2));
    EXPECT_EQ(cursor.currow, 0);
    // The cursor is still on note 2, just played, while fumenno has gone on to 3.
    EXPECT_EQ(cursor.curcol, 2);
}

TEST_F(PracticeTest, OneRestIsPassedOverAndASecondOneWaitsForItsKey) {
    setScore(score, "E  T");
    start();
    release('E');
    // After E the rest at 2 is passed over, and step goes no further than one rest, so note 3 is
    // current although it is a rest too.
    EXPECT_EQ(score.fumenno, 3);
    EXPECT_FALSE(marked(2));
    release('T'); // wrong: the rest wants the space bar
    EXPECT_EQ(score.fumenno, 3);
    release(' ');
    EXPECT_EQ(score.fumenno, 4);
    EXPECT_TRUE(marked(3));
    // A rest passed over is left unmarked, unlike the one at 3 that was played with the space bar.
    EXPECT_FALSE(marked(2));
    release('T');
    EXPECT_FALSE(practice.playing);
}

TEST_F(PracticeTest, EscPassesTheCurrentNoteInOkclickModeAndCounts) {
    setScore(score, "ETU");
    saiten.trigger();
    start();
    // Chosen after grading was turned on, since that selects oneclick, and with oneclick the Q
    // would have moved on.
    OKclick.trigger();
    release('Q');
    EXPECT_EQ(score.fumenno, 1);
    releaseEsc();
    EXPECT_EQ(score.fumenno, 2);
    EXPECT_TRUE(marked(1));
    // The wrong Q adds nothing; the one counted is the note Esc passed.
    EXPECT_EQ(practice.seikaisu, 1);
}

// The rate is taken over all notes of the score, rests included. A final rest is passed over
// without being counted, so "ETU " played without a mistake gives 3 of 4, 75%.
TEST_F(PracticeTest, GradeAtTheEndOfTheScore) {
    struct Case {
        const char* name;
        QString pitches;
        QString keys;
        int seikaisu;
        QString message;
    };
    const std::vector<Case> cases = {
        {"all right", "ETUI", "ETUI", 4,
         "演奏した音符の正解率は100%です。   \r正解数=4　全音符数=4"},
        {"note then rest", "E ", "E", 1,
         "演奏した音符の正解率は50%です。   \r正解数=1　全音符数=2"},
        {"two of three", "ETU", "EXU", 2,
         "演奏した音符の正解率は66%です。   \r正解数=2　全音符数=3"},
        {"final rest", "ETU ", "ETU", 3,
         "演奏した音符の正解率は75%です。   \r正解数=3　全音符数=4"},
        {"all wrong", "ET", "XX", 0, "演奏した音符の正解率は0%です。   \r正解数=0　全音符数=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.reports.clear();
        setScore(score, c.pitches);
        // The item is a toggle and the fixture is shared by the cases, so an unconditional trigger
        // would turn grading off again in the second one.
        if (!saiten.isChecked())
            saiten.trigger();
        practice.seikaisu = 99; // the start with grading on resets it
        start();
        play(c.keys);
        EXPECT_FALSE(practice.playing);
        EXPECT_FALSE(practice.running());
        EXPECT_EQ(practice.seikaisu, c.seikaisu);
        EXPECT_EQ(prompter.reports, QStringList{c.message});
        // The run ended by itself and went back to note 1, so the next case can start from the
        // same button.
        EXPECT_EQ(score.fumenno, 1);
        EXPECT_TRUE(showsCleanPage1());
    }
}

// The state is taken inside the report, while the message is up. Checked afterwards, a redraw that
// came too late would go unnoticed.
TEST_F(PracticeTest, GradeShowsOverTheRedrawnGrid) {
    setScore(score, "ET");
    saiten.trigger();
    start();
    bool clean = false;
    QString caption;
    prompter.onReport = [&](const QString&) {
        clean = showsCleanPage1();
        caption = practice.cmdstart()->text();
    };
    play("ET");
    EXPECT_TRUE(clean);
    EXPECT_EQ(caption, kStart);
}

TEST_F(PracticeTest, EndWithoutGradingShowsNothing) {
    setScore(score, "ET");
    start();
    play("ET");
    EXPECT_FALSE(practice.playing);
    EXPECT_EQ(practice.cmdstart()->text(), kStart);
    EXPECT_TRUE(prompter.reports.isEmpty());
}

TEST_F(PracticeTest, RestartKeepsCountingAndCanPassOneHundredPercent) {
    setScore(score, "ET");
    saiten.trigger();
    start();
    atlastrestart.trigger(); // after the start, which sets atlaststop for grading
    play("ET");
    EXPECT_TRUE(practice.playing);
    EXPECT_TRUE(practice.running());
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    // Two notes and one more for going round. The second round brings it to 6, and the last one,
    // which stops, adds only its two notes: 8 of 2, or 400%.
    EXPECT_EQ(practice.seikaisu, 3); // the record after the last note is counted
    play("ET");
    EXPECT_EQ(practice.seikaisu, 6);
    EXPECT_TRUE(prompter.reports.isEmpty());

    // Switched in the middle of the run; the end of the score obeys the option as it stands then.
    atlaststop.trigger();
    play("ET");
    EXPECT_FALSE(practice.playing);
    EXPECT_EQ(practice.seikaisu, 8);
    EXPECT_EQ(prompter.reports,
              QStringList{"演奏した音符の正解率は400%です。   \r正解数=8　全音符数=2"});
}

// Row 0 is refilled with the notes from 49 on once the cursor is in row 2, but here there are
// none, so it has to keep notes 1 to 16 with their marks.
TEST_F(PracticeTest, FortyNoteScoreKeepsRowZeroAndStopsAfterNoteForty) {
    QString pitches;
    for (int k = 0; k < 40; ++k)
        pitches += QChar(u'A' + k % 2 * 4); // "AE" repeated: no rests
    setScore(score, pitches);
    start();
    // Note 33 is the first of row 2, the point where a longer score would have its refill.
    play(pitches.left(33));
    EXPECT_EQ(cursor.fillrow, 0);
    EXPECT_EQ(shownAt(0, 1), 1); // no note 49 to refill with
    EXPECT_TRUE(marked(1));
    EXPECT_TRUE(marked(16));
    // Notes 34 to 39: the run must still be going with one note left.
    play(pitches.mid(33, 6));
    EXPECT_TRUE(practice.playing);
    play(pitches.mid(39));
    EXPECT_FALSE(practice.playing);
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_EQ(score.fumenno, 1);
}

TEST_F(PracticeTest, RestsThatOpenRowsKeepTheRingFilledAhead) {
    // Notes 17 and 33 are rests passed over, 49 and 65 open rows as notes.
    QString pitches(70, u'E');
    // Index 16 is note 17, the first of row 1, and index 32 is note 33, the first of row 2.
    pitches[16] = u' ';
    pitches[32] = u' ';
    setScore(score, pitches);
    oneclick.trigger();
    start();
    play(QString(15, u'E'));
    EXPECT_EQ(score.fumenno, 16);
    // The cursor enters row 1 through a rest that no key was pressed for. The refill for the row
    // ahead must not depend on a played note, or row 0 would still show 1 to 16 further down.
    release('E'); // note 16, then rest 17 is passed over
    EXPECT_EQ(score.fumenno, 18);
    EXPECT_FALSE(marked(17));
    EXPECT_EQ(shownAt(2, 1), 33);
    play(QString(14, u'E')); // notes 18 to 31
    release('E');            // note 32, then rest 33 is passed over
    EXPECT_EQ(score.fumenno, 34);
    // Row 0 is the row ahead of the cursor and already holds the next notes.
    EXPECT_EQ(shownAt(0, 1), 49);
    EXPECT_EQ(shownAt(0, 16), 64);
    EXPECT_FALSE(marked(49));
    play(QString(15, u'E')); // notes 34 to 48
    release('E');            // note 49
    EXPECT_TRUE(marked(49));
    // With the cursor in row 0 the row ahead is row 1, now holding 65 to 80. The score ends at 70,
    // so column 6 is the last one filled and column 7 is empty.
    EXPECT_EQ(shownAt(1, 1), 65);
    EXPECT_EQ(shownAt(1, 6), 70);
    EXPECT_EQ(shownAt(1, 7), 0);
}

// The grid is first put on page 2 with a selected cell, so the start has to bring back page 1, the
// current note and the selection.
TEST_F(PracticeTest, StartRedrawsPageOneAfterPaging) {
    QString pitches(60, u'E');
    setScore(score, pitches);
    score.fumenno = 49;
    ops.showpage(49);
    ops.markselect(1, 3);
    start();
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_FALSE(grid->cell(1, 3).selected);
    EXPECT_EQ(practice.cmdstart()->text(), kStop);
    EXPECT_TRUE(practice.playing);
}

TEST_F(PracticeTest, StoppingInTheMiddleShowsNoGrade) {
    setScore(score, "ETUIOP");
    saiten.trigger();
    start();
    play("ETU");
    // A selection made during the run, to show that stopping clears it.
    ops.markselect(0, 2);
    practice.cmdstart()->click();
    EXPECT_FALSE(practice.playing);
    EXPECT_EQ(practice.cmdstart()->text(), kStart);
    EXPECT_TRUE(prompter.reports.isEmpty());
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_TRUE(showsCleanPage1());
    EXPECT_FALSE(grid->cell(0, 2).selected);
    EXPECT_EQ(cursor.currow, 0);
    EXPECT_EQ(cursor.curcol, 1);
    EXPECT_EQ(practice.seikaisu, 3); // kept until the next start with grading
    // A key after the stop is compared but not stepped, so the current note stays at 1.
    release('E');
    EXPECT_EQ(score.fumenno, 1);
}

// There is no note to play, yet the run starts and the first key ends it. That key is counted, and
// because a rate over 0 notes cannot be worked out, the message holds the two counts alone.
TEST_F(PracticeTest, EmptyScoreStopsWithTheCountsOnly) {
    setScore(score, "");
    saiten.trigger();
    start();
    release(' ');
    EXPECT_FALSE(practice.playing);
    EXPECT_EQ(practice.cmdstart()->text(), kStart);
    EXPECT_EQ(prompter.reports, QStringList{"正解数=1　全音符数=0"});
}

// Rounded down, not towards zero: -1 of 3 is -33.3 and gives -34, where integer division in C++
// would give -33. 2 of 3 gives 66. Values above 100 are not cut, since going round can count more
// than the score holds.
TEST(GradeMessage, RateIsTheFloorOfTheQuotient) {
    struct Case {
        int seikaisu, onpusu;
        QString rate;
    };
    const std::vector<Case> cases = {
        {45, 60, "75"}, {2, 3, "66"},    {3, 3, "100"},   {0, 7, "0"},
        {-1, 3, "-34"}, {-1, 1, "-100"}, {-3, 3, "-100"}, {7, 2, "350"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Practice::gradeMessage(c.seikaisu, c.onpusu),
                  "演奏した音符の正解率は" + c.rate + "%です。   \r正解数=" +
                      QString::number(c.seikaisu) + "　全音符数=" + QString::number(c.onpusu))
            << c.seikaisu << "/" << c.onpusu;
    }
    // The same message with its blanks written as escapes: three plain spaces, a carriage return
    // and an ideographic space. These look alike or cannot be seen in the text above, so a wrong
    // one would be easy to miss.
    EXPECT_EQ(Practice::gradeMessage(45, 60),
              QString::fromUtf8(
                  "演奏した音符の正解率は75%です。\x20\x20\x20\r正解数=45\u3000全音符数=60"));
}

} // namespace
