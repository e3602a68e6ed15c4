/*
 * Checks that practice played by key presses ends up as runs in the record file and is shown again
 * in the record window. Most tests start a real window on a record path in a temporary folder, put
 * a score straight into it, feed it a string of keys and then compare runs read back from the file
 * with a table of expected ones. The start must come before the score, and the keys after both,
 * since each step works on the window the one before left. Two tests cover the edges: no record
 * path at all, and a path that cannot be written.
 */
#include "app/mainwindow.h"
#include "app/passagesetup.h"
#include "app/practicerecorder.h"
#include "app/recordsetup.h"
#include "app/recordwindow.h"
#include "editor/editorpanel.h"
#include "perform/passagecontrol.h"
#include "perform/practice.h"
#include "record/practicestore.h"
#include "record/recordwriter.h"
#include "record/songkey.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QAction>
#include <QChart>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

struct RecordFixture : WindowFixture {
    QTemporaryDir dir;
    QString recordPath;

    // The assertion at the end only leaves this helper, as gtest's ASSERT does in any function;
    // the calling test runs on. The window must be active before keys are sent to it.
    void startWith(const QString& path) {
        recordPath = path;
        Platform p = platform();
        p.recordPath = path;
        window = std::make_unique<MainWindow>(p);
        window->startup();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Note k gets pitch pitches[k - 1] and the lyric "k".
    void load(const QString& pitches) {
        Score& s = window->score();
        s.fumen.reset();
        for (int k = 1; k <= pitches.size(); ++k)
            s.fumen.set(k, FumenData(pitches.mid(k - 1, 1), "04", " ", " ", QString::number(k)));
        s.onpusu = static_cast<int>(pitches.size());
        window->nametext()->setText(QStringLiteral("うさぎ"));
        window->ops().showpage(1);
        // The score was put in place without opening a file, so the start button is enabled by
        // hand; a disabled button would ignore the click that play() makes for '#'.
        window->practice().cmdstart()->setEnabled(true);
    }
    // Letters and digits are keys, '#' the start button.
    void play(const QString& keys) {
        for (QChar k : keys) {
            if (k == u'#') {
                window->practice().cmdstart()->click();
                continue;
            }
            // Qt's key codes for letters are those of the capitals, so 'q' has to be sent as 'Q'.
            // Each key is released before the next is pressed, so no two are held together.
            press(k.toUpper().unicode());
            release(k.toUpper().unicode());
        }
    }
    // Only for windows started with a record path: without one window->record() is null, as the
    // first test checks, and this would dereference it.
    RecordSetup& record() { return *window->record(); }
    // Flushes the writer first, then reads the file through a store of its own, so the runs come
    // from the file and not from the window's memory. The song is looked up by the score and title
    // the window has now, so a test must not change either after playing. No such song gives an
    // empty list, the same as a song without runs.
    std::vector<StoredRun> storedRuns() {
        record().writer().flush();
        PracticeStore store;
        EXPECT_TRUE(store.open(recordPath).ok);
        const auto id = store.songId(songKey(window->score(), window->nametext()->text()));
        return id ? store.runs(*id) : std::vector<StoredRun>{};
    }
};

QString cell(QTableWidget* t, int row, int col) {
    return t->item(row, col) ? t->item(row, col)->text() : QString();
}

} // namespace

TEST(PracticeRecord, WithoutAFileTheMenuHasNoRecordItem) {
    WindowFixture f;
    f.start();
    EXPECT_EQ(f.window->record(), nullptr);
    EXPECT_EQ(f.window->menus().optin->findChild<QAction*>("practicerecord"), nullptr);
}

TEST(PracticeRecord, EachEndedPassIsWrittenWithItsWayAndWrongNotes) {
    RecordFixture f;
    f.startWith(f.dir.filePath("practice.sqlite"));
    f.load("123");
    // Waiting: a wrong key on note 2 before the right one.
    f.play("#1q23");
    // Every key, starting again after the last note: two passes, then stopped.
    f.window->menus().oneclick->trigger();
    f.window->menus().atlastrestart->trigger();
    // The start press opens the pass 1-2-3. Playing begins again by itself, so 1-w-3 is a second
    // pass, in which w uses up note 2. The last 1 begins a third pass that the second '#' stops
    // after one note. With the waiting run before them that makes four runs.
    f.play("#123"
           "1w3"
           "1#");

    const auto runs = f.storedRuns();
    ASSERT_EQ(runs.size(), 4u);
    struct Want {
        PracticeWay way;
        int played, right;
        std::vector<int> wrong;
    };
    // In the waiting run q does not move on, so three notes are played but note 2 no longer counts
    // as right: 3 played, 2 right, wrong {2}.
    const Want want[] = {{PracticeWay::Waiting, 3, 2, {2}},
                         {PracticeWay::EveryKey, 3, 3, {}},
                         {PracticeWay::EveryKey, 3, 2, {2}},
                         {PracticeWay::EveryKey, 1, 1, {}}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].run.way, want[i].way);
        EXPECT_EQ(runs[i].run.played, want[i].played);
        EXPECT_EQ(runs[i].run.right, want[i].right);
        EXPECT_EQ(runs[i].run.wrongNotes, want[i].wrong);
        EXPECT_EQ(runs[i].run.title, QStringLiteral("うさぎ"));
        EXPECT_EQ(runs[i].run.notes, QStringLiteral("123"));
    }
}

TEST(PracticeRecord, EachPassOfAPassageIsWrittenWithItsRangeAndTempo) {
    RecordFixture f;
    f.startWith(f.dir.filePath("practice.sqlite"));
    f.load("1234");
    PassageControl& passage = f.window->passage().control();
    passage.setPassage(Passage{2, 3});
    passage.speedup()->trigger(); // from 70 %, 5 % a clean pass
    // Only notes 2 and 3 are played, over and over. The clean pass 2-3 at 70 % raises the next to
    // 75 %; there q spoils note 3, so the third pass is back at 70 % and is stopped after one
    // note.
    f.play("#23"
           "2q3"
           "2#");

    const auto runs = f.storedRuns();
    ASSERT_EQ(runs.size(), 3u);
    struct Want {
        int percent, played, right;
        std::vector<int> wrong;
    };
    const Want want[] = {{70, 2, 2, {}}, {75, 2, 1, {3}}, {70, 1, 1, {}}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].run.passageFirst, 2);
        EXPECT_EQ(runs[i].run.passageLast, 3);
        EXPECT_EQ(runs[i].run.tempoPercent, want[i].percent);
        EXPECT_EQ(runs[i].run.played, want[i].played);
        EXPECT_EQ(runs[i].run.right, want[i].right);
        EXPECT_EQ(runs[i].run.wrongNotes, want[i].wrong);
    }
}

TEST(PracticeRecord, TheWindowListsChartsAndJumpsToAWrongNote) {
    RecordFixture f;
    f.startWith(f.dir.filePath("practice.sqlite"));
    f.load(QStringLiteral("1234567890").repeated(6));
    // Note 50 is on the second page: wrong twice, note 3 once.
    QString keys = "#";
    // The pitches repeat every ten notes, so note k needs digit k modulo 10, with 0 for every
    // tenth: note 50 needs '0'. The first run waits for the right key, so q is put in before it
    // and the string grows by two.
    for (int k = 1; k <= 60; ++k) {
        const QChar right = QStringLiteral("1234567890")[(k - 1) % 10];
        if (k == 50 || k == 3)
            keys += u'q';
        keys += right;
    }
    f.play(keys);
    f.window->menus().oneclick->trigger();
    QString second = "#";
    // Here every key moves on, so q takes the place of note 50's key instead of coming before it;
    // an extra key would shift all later notes by one.
    for (int k = 1; k <= 60; ++k)
        second += k == 50 ? QChar(u'q') : QStringLiteral("1234567890")[(k - 1) % 10];
    f.play(second);

    f.window->menus().optin->findChild<QAction*>("practicerecord")->trigger();
    RecordWindow& w = f.record().showWindow();
    ASSERT_EQ(w.songsTable()->rowCount(), 1);
    EXPECT_EQ(cell(w.songsTable(), 0, 0), QStringLiteral("うさぎ"));
    EXPECT_EQ(cell(w.songsTable(), 0, 1), "2");
    EXPECT_EQ(cell(w.songsTable(), 0, 3), "98%");
    EXPECT_EQ(w.chosenKey(), songKey(f.window->score(), QStringLiteral("うさぎ")));

    // One point per run, in the series of its way: 58 of 60 and 59 of 60.
    std::map<QString, QList<QPointF>> points;
    for (QAbstractSeries* s : w.chart()->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(s))
            points[scatter->name()] = scatter->points();
    // Asking the map for a missing name adds an empty list, so a series that is absent fails the
    // size check here instead of being read out of range. The percentages are rounded down: 58 of
    // 60 is 96.67 and gives 96, 59 of 60 is 98.33 and gives 98.
    ASSERT_EQ(points[QStringLiteral("正解の音が鳴るまで進まない")].size(), 1);
    EXPECT_EQ(points[QStringLiteral("正解の音が鳴るまで進まない")][0].y(), 96);
    ASSERT_EQ(points[QStringLiteral("１音引く毎に先へ進む")].size(), 1);
    EXPECT_EQ(points[QStringLiteral("１音引く毎に先へ進む")][0].y(), 98);
    EXPECT_TRUE(points[QStringLiteral("テンポに合わせて弾く")].isEmpty());

    ASSERT_EQ(w.wrongTable()->rowCount(), 2);
    // The note wrong most often comes first: note 50 was missed in both runs, note 3 only in the
    // first. The columns checked are the note number, its pitch, its lyric and the count.
    EXPECT_EQ(cell(w.wrongTable(), 0, 0), "50");
    EXPECT_EQ(cell(w.wrongTable(), 0, 1), "0");
    EXPECT_EQ(cell(w.wrongTable(), 0, 2), "50");
    EXPECT_EQ(cell(w.wrongTable(), 0, 3), "2");
    EXPECT_EQ(cell(w.wrongTable(), 1, 0), "3");
    EXPECT_EQ(w.runsTable()->rowCount(), 2);

    emit w.wrongTable()->cellDoubleClicked(0, 0);
    // The page is shown from note 49, so note 50 is the second cell of its first row, while the
    // editor holds note 50 itself.
    EXPECT_EQ(f.window->score().fumenno, 49);
    EXPECT_EQ(f.window->editor().buffer().txtno, "50");
    EXPECT_TRUE(f.window->grid().cell(0, 2).selected);

    // CSV: a header and a line per run.
    const QString csvPath = f.dir.filePath("usagi.csv");
    f.chooser.paths = {csvPath};
    w.exportCsv();
    ASSERT_EQ(f.chooser.calls.size(), 1u);
    EXPECT_EQ(f.chooser.calls[0].initialName, QStringLiteral("うさぎ.csv"));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 3);

    // Erasing asks first; No keeps the runs.
    f.prompter.answers = {false, true};
    w.eraseChosen();
    EXPECT_EQ(w.songsTable()->rowCount(), 1);
    w.eraseChosen();
    EXPECT_EQ(f.prompter.questions.size(), 2);
    EXPECT_EQ(w.songsTable()->rowCount(), 0);
    EXPECT_TRUE(f.storedRuns().empty());
}

TEST(PracticeRecord, ARecordThatCannotBeWrittenNeverStopsPractice) {
    RecordFixture f;
    // A file stands where the record's folder should be.
    QFile blocker(f.dir.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.startWith(f.dir.filePath("data/practice.sqlite"));
    f.load("12");
    f.play("#12");
    f.record().writer().flush();
    // Lets queued events run, so that a message passed on through the event loop has reached the
    // status bar before it is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.window->statusbar()->currentMessage().startsWith(
        QStringLiteral("練習の記録を保存できませんでした（")))
        << qPrintable(f.window->statusbar()->currentMessage());
    EXPECT_FALSE(f.window->practice().playing);
    // The practice goes on as ever: another run plays through.
    f.play("#12");
    EXPECT_FALSE(f.window->practice().playing);
    EXPECT_TRUE(f.prompter.reports.isEmpty());
}
