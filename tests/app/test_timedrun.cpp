/*
 * Runs the main window's timed practice on a clock that moves only when a test moves it.
 * TimedFixture puts in a hand-driven alarm and a scripted MIDI keyboard; a test clicks start,
 * calls runTo() up to the moment of a key press and then reads the run's tally, plan or reports.
 * Exact offsets can be expected because nothing waits for real time. The settings path is shared
 * within a process, so tests clear it before they build a window. The cases cover single runs, the
 * stored correction, the plot, accompaniment, the practice record and repeated passages.
 */
#include "app/accompanimentsetup.h"
#include "app/guidesetup.h"
#include "app/mainwindow.h"
#include "app/passagesetup.h"
#include "app/recordsetup.h"
#include "app/timedsetup.h"
#include "app/timingplot.h"
#include "perform/guideoptions.h"
#include "perform/handalarm.h"
#include "perform/modelperformance.h"
#include "perform/passagecontrol.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "record/practicestore.h"
#include "record/recordwriter.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace kelvitan::test;
using kelvitan::testing::HandAlarm;
using std::chrono::milliseconds;

namespace {

// Each test keeps its settings in a file of its own.
const QString& settingsFile() {
    // Static, so the folder lasts until the process ends and two fixtures in one test see the same
    // file. That is what lets a value outlive its window.
    static QTemporaryDir dir;
    static const QString file = dir.filePath(QStringLiteral("kelvitan.conf"));
    return file;
}
QSettings settings() {
    // QSettings can't be copied; the return works because the object is built directly in the
    // caller. Used as a temporary, it is destroyed at the end of the statement, which writes its
    // changes out.
    return QSettings(settingsFile(), QSettings::IniFormat);
}

// The window with the timed run's alarm in the test's hand, the tempo 2400
// (quarters of 600 ms) and the count-in from 1000 ms: note k falls due at
// 3400 + 600 (k - 1).
struct TimedFixture : WindowFixture {
    // As members of the derived struct, the alarm and the keyboard are destroyed before the base's
    // members, the window among them. Without the reset in the destructor the window would outlive
    // both while holding pointers to them.
    HandAlarm alarm;
    ScriptedMidiInput keyboard;
    // The window goes first: it lets go of the alarm and the keyboard.
    ~TimedFixture() { window.reset(); }

    void startWindow(const QString& pitches) {
        Platform p = platform();
        p.alarm = &alarm;
        p.input = &keyboard;
        p.settingsFile = settingsFile();
        window = std::make_unique<MainWindow>(p);
        window->startup();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The score is filled in place rather than opened from a file, so the note count, the page
        // and the start button have to be set by hand afterwards. Notes count from 1, characters
        // from 0: with "1234", note 2 gets pitch "2". An empty string leaves no notes.
        Score& s = window->score();
        for (int k = 1; k <= pitches.size(); ++k)
            s.fumen.set(k, FumenData(pitches.mid(k - 1, 1), "04", " ", " ", QString::number(k)));
        s.onpusu = static_cast<int>(pitches.size());
        window->ops().showpage(1);
        window->practice().cmdstart()->setEnabled(true);
        window->model().hscmohanlong()->setValue(2400);
        // Start is clicked kLead ahead of the count-in, which then begins at 1000. Four quarters
        // of 600 ms later, at 3400, the first note is due.
        clock.t = at(1000) - TimedRun::kLead;
    }
    // Counts from the epoch of the clock, so the times in the tests are plain milliseconds and the
    // same in each run.
    static NoteClock::time_point at(int ms) { return NoteClock::time_point{} + milliseconds(ms); }
    void runTo(int ms) { alarm.runTo(clock, at(ms)); }
    QAction* intime() { return window->guide().options().intime(); }
    TimedRun& run() { return window->timed().run(); }
    QString caption() { return window->practice().cmdstart()->text(); }
};

TEST(TimedRunWindow, TheItemStartsATimedRunThatHearsKeysAndMidiAndStopsOnEsc) {
    settings().clear();
    TimedFixture f;
    f.startWindow("1234");
    EXPECT_FALSE(f.intime()->isChecked());
    f.intime()->trigger();
    ASSERT_TRUE(f.intime()->isChecked());
    f.window->practice().cmdstart()->click();
    EXPECT_EQ(f.caption(), "演奏中止");
    ASSERT_TRUE(f.run().running());

    f.runTo(3400 + 20);
    f.press('1');
    f.release('1'); // a release takes no untimed step
    // Note 61 of a MIDI keyboard is key 1, pitch "2": it counts from its receipt,
    // not from when the window's thread got to it.
    f.runTo(4000 - 40);
    // Sent at 3960, 40 ms before note 2 is due. The clock then moves on 30 ms before the event
    // loop delivers it; a time taken on delivery would give an offset of -10 instead of -40.
    f.keyboard.play({0x90, 61, 100});
    f.clock.t += milliseconds(30);
    QCoreApplication::processEvents();
    f.keyboard.play({0x80, 61, 0});
    QCoreApplication::processEvents();
    // 4870 lies after note 3 at 4600 and before note 4 at 5200, so the stop leaves three notes in
    // the tally and the fourth out of it.
    f.runTo(4600 + 120 + 150);
    f.release(Qt::Key_Escape);

    EXPECT_EQ(f.caption(), "演奏開始");
    EXPECT_FALSE(f.run().running());
    // Nothing may stay scheduled after a stop, or the alarm would call into a run that has ended.
    EXPECT_FALSE(f.alarm.due);
    EXPECT_TRUE(f.prompter.reports.isEmpty());
    const timing::Tally& t = f.run().tally();
    ASSERT_EQ(t.notes.size(), 3u); // the third missed: its window closed before Esc
    EXPECT_EQ(t.notes[0].offset, milliseconds(20));
    EXPECT_EQ(t.notes[1].offset, milliseconds(-40));
    EXPECT_EQ(t.notes[2].grade, timing::Grade::Missed);
    EXPECT_EQ(f.window->score().fumenno, 1);
}

TEST(TimedRunWindow, TheCorrectionIsAskedForAndKeptBetweenStarts) {
    settings().clear();
    {
        // The first window lives in a block of its own, so it is gone before the second one
        // starts. The -35 can then come only from the settings file.
        TimedFixture f;
        f.startWindow("1");
        EXPECT_EQ(f.run().correctionMs(), 0);
        // Queued before the item is triggered, because trigger() doesn't return while the modal
        // dialog is open. The dialog's own event loop runs this function, which checks the dialog,
        // fills it in and closes it.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "タイミング補正");
            EXPECT_EQ(dialog->intMinimum(), -200);
            EXPECT_EQ(dialog->intMaximum(), 200);
            dialog->setIntValue(-35);
            dialog->accept();
        });
        f.window->guide().options().timingcorrection()->trigger();
        EXPECT_EQ(f.run().correctionMs(), -35);
    }
    TimedFixture again;
    again.startWindow("1");
    EXPECT_EQ(again.run().correctionMs(), -35);

    // A value out of range in the settings file is held to the range.
    settings().setValue(TimedSetup::kCorrectionKey, 900);
    TimedFixture edited;
    edited.startWindow("1");
    EXPECT_EQ(edited.run().correctionMs(), 200);
    // Takes the 900 out again, so that it can't reach a later test through the shared file.
    settings().clear();
}

TEST(TimedRunWindow, TheEndMessageOpensThePlotOfTheOffsets) {
    settings().clear();
    TimedFixture f;
    f.startWindow("123");
    f.intime()->trigger();
    // Has to be set before the run ends: the prompter answers the end message during runTo(), and
    // the plot opens from that answer.
    f.prompter.chooseButton = true;
    f.window->practice().cmdstart()->click();
    f.runTo(3400 - 10);
    f.press('1');
    f.release('1');
    f.runTo(4000 + 50);
    f.press('2');
    f.release('2');
    // Far enough past note 3 at 4600 for its window to close and the run to end without a key.
    f.runTo(10000);

    ASSERT_EQ(f.prompter.buttons, QStringList{"グラフ…"});
    TimingPlot* plot = f.window->timed().plot();
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisible());
    // x is the note's number and y its offset in ms. Pressed at 3390 for 3400, note 1 gives -10;
    // note 2, pressed at 4050 for 4000, gives 50. Note 3 was not played and has no offset, so it
    // is drawn at the fixed height kMissedMs.
    EXPECT_EQ(plot->points("ぴったり"), (QList<QPointF>{{1, -10}}));
    EXPECT_EQ(plot->points("よい"), (QList<QPointF>{{2, 50}}));
    EXPECT_EQ(plot->points("逃した音"), (QList<QPointF>{{3, TimingPlot::kMissedMs}}));
    EXPECT_TRUE(plot->points("おしい").isEmpty());
}

TEST(TimedRunWindow, AnOpenedSongsAccompanimentPlaysAlongWhileItsItemIsChecked) {
    settings().clear();
    TimedFixture f;
    f.startWindow("");
    // Two quarters, and a bass on channel 2 over them and past their end.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("along.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The accompaniment's times are in ticks, 480 to a quarter: the events at 480 fall on note
        // 2, and those at 960 on the end of the score, where the last bass note begins.
        file.write("kelvitan\r\n  2400x\r\nE04  \r\nT04  \r\nenddata\r\n"
                   "accompaniment 1 1 5\r\ntrack 2 Bass\r\n0 1 912864\r\n480 1 812800\r\n"
                   "480 1 912A64\r\n960 1 812A00\r\n960 1 912B64\r\nendaccompaniment\r\n");
    }
    f.window->openScore(path);
    ASSERT_EQ(f.window->score().onpusu, 2);
    QAction* item = f.window->accompaniment().playItem();
    ASSERT_TRUE(item->isEnabled());
    ASSERT_TRUE(item->isChecked());
    f.window->model().hscmohanlong()->setValue(2400);
    f.intime()->trigger();
    // Picks the bass out of everything sent. A message is packed with its status in the lowest
    // byte, so the low four bits are the channel counted from 0, and 1 stands for channel 2.
    const auto bass = [&f] {
        std::vector<std::pair<std::uint32_t, std::int64_t>> v;
        for (const auto& s : f.out.timed)
            if ((s.message & 0x0F) == 1)
                v.emplace_back(s.message, s.atMs);
        return v;
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        f.out.timed.clear();
        f.out.clockMs = [&f] { return f.clock.ms(); };
        // Set back for each round, so that the second run falls on the same times as the first and
        // only the item's state differs.
        f.clock.t = TimedFixture::at(1000) - TimedRun::kLead;
        f.window->practice().cmdstart()->click();
        ASSERT_TRUE(f.run().running());
        // 4300 is the middle of note 2, which lasts from 4000 to 4600.
        f.runTo(3400 + 600 + 300);
        f.release(Qt::Key_Escape); // stops the run in note 2: its bass note ends
        EXPECT_FALSE(f.run().running());
        // Runs on well past the stop, so that an event still waiting would show up in the list.
        // The bass note of tick 960, due at 4600, must not.
        f.runTo(10000);
        using Sent = std::vector<std::pair<std::uint32_t, std::int64_t>>;
        // 0x642891 is status 91, note 28, velocity 64, sent with note 1 at 3400. At 4000 note 28
        // ends and 2A begins; the release of 2A is due at 4600 but comes at 4300 with Esc.
        EXPECT_EQ(bass(),
                  on ? (Sent{{0x642891, 3400}, {0x2881, 4000}, {0x642A91, 4000}, {0x2A81, 4300}})
                     : Sent{});
        item->trigger(); // unchecked for the second run
    }
}

} // namespace

TEST(TimedRunWindow, EachPassIsWrittenToThePracticeRecordWithItsTiming) {
    settings().clear();
    QTemporaryDir dir;
    // After the folder on purpose: the window, which has the database open, is destroyed first.
    TimedFixture f;
    // As startWindow, with a practice record.
    Platform p = f.platform();
    p.alarm = &f.alarm;
    p.input = &f.keyboard;
    p.settingsFile = settingsFile();
    p.recordPath = dir.filePath("practice.sqlite");
    f.window = std::make_unique<MainWindow>(p);
    f.window->startup();
    Score& s = f.window->score();
    s.fumen.set(1, FumenData("1", "04", " ", " ", "あ"));
    s.fumen.set(2, FumenData("2", "04", " ", " ", "い"));
    s.onpusu = 2;
    f.window->ops().showpage(1);
    f.window->practice().cmdstart()->setEnabled(true);
    f.window->model().hscmohanlong()->setValue(2400);
    f.clock.t = TimedFixture::at(1000) - TimedRun::kLead;
    f.intime()->trigger();
    f.window->practice().cmdstart()->click();
    ASSERT_TRUE(f.run().running());

    // Note 1 at 3400 played 20 ms late, note 2 at 4000 missed; the run ends by itself.
    f.runTo(3400 + 20);
    f.press('1');
    f.release('1');
    f.runTo(6000);
    ASSERT_FALSE(f.run().running());

    // The run must be in the file before the second store below opens it, so the writer is made to
    // finish here.
    f.window->record()->writer().flush();
    PracticeStore store;
    ASSERT_TRUE(store.open(p.recordPath).ok);
    const auto songs = store.songs();
    ASSERT_EQ(songs.size(), 1u);
    const auto runs = store.runs(songs[0].id);
    ASSERT_EQ(runs.size(), 1u);
    const RunRecord& r = runs[0].run;
    EXPECT_EQ(r.way, PracticeWay::Timed);
    // The missed note counts as played but not as right, which gives 2 and 1.
    EXPECT_EQ(r.played, 2);
    EXPECT_EQ(r.right, 1);
    ASSERT_TRUE(r.timing);
    EXPECT_EQ(r.timing->perfect, 1);
    EXPECT_EQ(r.timing->missed, 1);
    // The mean covers only notes that were struck: 20 ms over one note, not 10 over two. Missed
    // notes are listed by their number in the score, from 1.
    EXPECT_DOUBLE_EQ(r.timing->meanMs, 20.0);
    EXPECT_EQ(r.missedNotes, std::vector<int>{2});
}

TEST(TimedRunWindow, APassageRepeatsOverItsOwnNotesAndAMistakeStartsItAgain) {
    settings().clear();
    TimedFixture f;
    f.startWindow("1234");
    PassageControl& passage = f.window->passage().control();
    passage.setPassage(Passage{2, 3});
    passage.repeat()->trigger();
    passage.restart()->trigger();
    f.intime()->trigger();
    f.window->practice().cmdstart()->click();
    ASSERT_TRUE(f.run().running());
    ASSERT_TRUE(f.run().passage());
    // Due times are read from the plan here rather than written as constants, since each pass gets
    // a plan with new times.
    const auto msOf = [](timing::TimePoint t) {
        return static_cast<int>(
            std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
    };
    const auto notes = [&f] {
        std::vector<int> out;
        for (const timing::DueNote& n : f.run().plan().notes)
            out.push_back(n.index);
        return out;
    };
    EXPECT_EQ(notes(), (std::vector<int>{2, 3}));

    // Pass 1, clean: both notes on time; the next pass follows by itself.
    f.runTo(msOf(f.run().plan().notes[0].due));
    f.press('2');
    f.release('2');
    f.runTo(msOf(f.run().plan().notes[1].due));
    f.press('3');
    f.release('3');
    // The argument is worked out before the clock moves, so it still refers to pass 1: one quarter
    // after its last note, when that note has ended and pass 2 is planned.
    f.runTo(msOf(f.run().plan().notes[1].due) + 600);
    ASSERT_TRUE(f.run().running());
    EXPECT_EQ(f.run().passage()->pass(), 2);
    EXPECT_EQ(notes(), (std::vector<int>{2, 3}));
    // Pass 2 has begun but none of its notes has been played, so the tally still shows the two
    // notes of pass 1.
    EXPECT_EQ(f.run().tally().perfect, 2);

    // Pass 2: a wrong key sends the run back to the passage's first note at once.
    const int pass2First = msOf(f.run().plan().notes[0].due);
    // The due time was saved before the wrong key, because that key replaces the plan. The later
    // time found afterwards proves that a new pass was planned.
    f.runTo(pass2First);
    f.press('5');
    f.release('5');
    EXPECT_EQ(f.run().passage()->pass(), 3);
    EXPECT_GT(msOf(f.run().plan().notes[0].due), pass2First);
    EXPECT_EQ(f.run().tally().extra, 1);

    // A repeating passage goes on to another pass by itself, so the test has to end the run.
    f.release(Qt::Key_Escape);
    EXPECT_FALSE(f.run().running());
    EXPECT_EQ(f.caption(), "演奏開始");
}

TEST(TimedRunWindow, TheTrainerSetsEachPassesTempoAndACleanPassAtTheGoalEndsIt) {
    settings().clear();
    TimedFixture f;
    f.startWindow("1234");
    PassageControl& passage = f.window->passage().control();
    passage.setPassage(Passage{1, 2});
    // Pass 1 runs at 50 % of the tempo, and 50 more takes pass 2 to the goal of 100 %. Two clean
    // passes are therefore enough to finish.
    passage.setTrainer(TrainerSettings{50, 50, 100, true});
    passage.speedup()->trigger();
    f.intime()->trigger();
    f.window->practice().cmdstart()->click();
    ASSERT_TRUE(f.run().passage());
    const auto msOf = [](timing::TimePoint t) {
        return static_cast<int>(
            std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
    };
    const auto play = [&](int pass) {
        SCOPED_TRACE(pass);
        const auto& n = f.run().plan().notes;
        EXPECT_EQ(f.run().passage()->pass(), pass);
        // Quarters of 600 ms at 100 %, of 1200 ms at half the tempo.
        EXPECT_EQ(msOf(n[1].due) - msOf(n[0].due), pass == 1 ? 1200 : 600);
        // Read before the clock moves: the last runTo() below counts from this note even though
        // the plan may change as the pass ends.
        const int second = msOf(n[1].due);
        f.runTo(msOf(n[0].due));
        f.press('1');
        f.release('1');
        f.runTo(second);
        f.press('2');
        f.release('2');
        // The pass ends with its last note.
        f.runTo(second + (pass == 1 ? 1200 : 600) + 300);
    };
    play(1);
    ASSERT_TRUE(f.run().running());
    play(2);
    // No Esc is sent. The clean pass at 100 % ends the run, and the single report opens with the
    // goal message; pass 1, also clean but below the goal, brought none.
    EXPECT_FALSE(f.run().running());
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_TRUE(f.prompter.reports[0].startsWith(PassageControl::kGoalReached))
        << qPrintable(f.prompter.reports[0]);
}
