/*
 * Drives a main window through choosing, editing, keeping and practising a passage, which is a run
 * of consecutive notes. A fixture starts the window, opens score files it writes itself, and turns
 * clicks and keys into input. The tests then compare the status label, the tinted cells and the
 * practice state. A passage hangs on the open score, so tests open one before they choose. The
 * later tests run a second window on the same settings or record file to show what outlasts the
 * first.
 */
#include "app/guidesetup.h"
#include "app/mainwindow.h"
#include "app/passagesetup.h"
#include "app/scorefilecommands.h"
#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "interchange/smfwriter.h"
#include "perform/guideoptions.h"
#include "perform/passagecontrol.h"
#include "perform/passagestore.h"
#include "perform/practice.h"
#include "perform/reviewline.h"
#include "perform/tempolabel.h"
#include "record/practicestore.h"
#include "record/songkey.h"
#include "view/notegrid.h"
#include "view/paging.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

struct PassageFixture : WindowFixture {
    QTemporaryDir dir;
    QString settings;

    PassageControl& control() { return window->passage().control(); }
    // A hidden label reads as an empty string, so comparing with "" checks that no passage is
    // announced, whatever text the label still holds.
    QString status() const {
        QLabel* l = window->passage().status();
        return l->isVisibleTo(window.get()) ? l->text() : QString();
    }
    // The notes whose cells carry the tint, in grid order.
    std::vector<int> tinted() const {
        // Only the page in view is scanned, so a passage that reaches over a page boundary gives
        // just its visible part here.
        std::vector<int> out;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                if (window->grid().cell(row, col).passage)
                    out.push_back(window->grid().cell(row, col).note);
        return out;
    }
    // Must run before anything else touches the window. The paths have to be in the Platform
    // before the MainWindow is constructed, so the lambda amends a copy of platform() and is
    // called on the spot. With no arguments both paths are empty.
    void startWith(const QString& settingsPath = {}, const QString& recordPath = {}) {
        settings = settingsPath;
        window = std::make_unique<MainWindow>([&] {
            Platform p = platform();
            p.passageSettings = settings;
            p.recordPath = recordPath;
            return p;
        }());
        window->startup();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // A score file of the given pitches (lyric k on note k), opened with the menu.
    void open(const QString& name, const QString& pitches) {
        // Each note becomes one line of pitch character, "04", two spaces and its number, so
        // pitches "12" give "104  1" and "204  2" between the header and "enddata".
        QString text = QStringLiteral("kelvitan\r\n  1800") + name + QStringLiteral("\r\n");
        for (int k = 0; k < pitches.size(); ++k)
            text += pitches.mid(k, 1) + QStringLiteral("04  %1\r\n").arg(k + 1);
        text += QStringLiteral("enddata\r\n");
        const QString path = dir.filePath(name + QStringLiteral(".txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringEncoder("windows-31j").encode(text));
        f.close();
        // The path is queued before the menu item is triggered, because the open command takes its
        // file from the chooser while it runs.
        chooser.paths.push_back(path);
        window->menus().fileopen->trigger();
        ASSERT_EQ(window->score().onpusu, pitches.size());
    }
    void click(int row, int col, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(&window->grid(), Qt::LeftButton, mods,
                          NoteGrid::noteLabelCentre(row, col).toPoint());
    }
    // Plays the characters one at a time, each released before the next is pressed, with '!'
    // standing for Esc. Qt's codes for letters and digits equal the upper-case character codes,
    // hence toUpper().
    void keys(const QString& ks) {
        for (QChar k : ks) {
            const int key = k == u'!' ? int(Qt::Key_Escape) : int(k.toUpper().unicode());
            press(key);
            release(key);
        }
    }
};

// Twenty different pitches three times over make 60 notes, more than the 48 of one page, so tests
// can cross a page boundary. left(20) uses each pitch once.
const QString kSixty = QStringLiteral("1234567890QWERTYUIOP").repeated(3);

// On the first page a cell holds note row * 16 + col, so (1, 4) is note 20. One page on, 48 is
// added, so (0, 3) is note 51. Each case gets a fresh window, so no passage or selection carries
// over.
TEST(PassageWindow, ShiftClickChoosesInEitherOrderAcrossPagesAndAPlainClickStillSelects) {
    struct Case {
        const char* name;
        std::function<void(PassageFixture&)> steps;
        QString status;
        std::vector<int> tinted;
        QString selected; // txtno
    };
    // The returned closure copies row, col and shift, so it stays valid after this call has
    // returned.
    const auto at = [](int row, int col, bool shift) {
        return [=](PassageFixture& f) {
            f.click(row, col, shift ? Qt::ShiftModifier : Qt::NoModifier);
        };
    };
    // Runs a, then b on the same fixture. Calls nest to build longer sequences, and the order
    // matters because a shift-click reaches from the note selected before it.
    const auto then = [](auto a, auto b) {
        return [=](PassageFixture& f) {
            a(f);
            b(f);
        };
    };
    std::vector<int> fiveTo20;
    for (int n = 5; n <= 20; ++n)
        fiveTo20.push_back(n);
    const auto up = [](PassageFixture& f) { f.window->paging().upClick(); };
    // Both ends count, so 40 to 51 is 12 notes, of which only 49 to 51 are on the second page and
    // tinted. The shift-click leaves the selection alone: after the backward choice, note 20 is
    // still selected although the passage starts at 5.
    const Case cases[] = {
        {"forward", then(at(0, 5, false), at(1, 4, true)), "区間: 5〜20（16音符）", fiveTo20, "5"},
        {"backward", then(at(1, 4, false), at(0, 5, true)), "区間: 5〜20（16音符）", fiveTo20,
         "20"},
        {"nothing selected: the clicked note alone",
         at(0, 3, true),
         "区間: 3〜3（1音符）",
         {3},
         ""},
        {"across pages: the tint shows on the page in view",
         then(at(2, 8, false), then(up, at(0, 3, true))),
         "区間: 40〜51（12音符）",
         {49, 50, 51},
         "40"},
        {"a plain click afterwards only selects",
         then(then(at(0, 5, false), at(0, 7, true)), at(1, 1, false)),
         "区間: 5〜7（3音符）",
         {5, 6, 7},
         "17"},
        {"区間を解除 clears it",
         then(then(at(0, 5, false), at(0, 7, true)),
              [](PassageFixture& f) { f.control().kaijo()->trigger(); }),
         "",
         {},
         "5"},
        {"past the last note: pulled back to it",
         then(at(2, 8, false), then(up, at(1, 16, true))),
         "区間: 40〜60（21音符）",
         {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60},
         "40"},
        {"while practising nothing changes",
         [](PassageFixture& f) {
             // The shift-click falls between starting and stopping the practice with the same
             // button, so it arrives during the run. The checks come after the stop and must find
             // neither a passage nor a selection.
             f.window->practice().cmdstart()->click();
             f.click(0, 2, Qt::ShiftModifier);
             f.window->practice().cmdstart()->click();
         },
         "",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassageFixture f;
        f.startWith();
        f.open("sixty", kSixty);
        EXPECT_FALSE(f.control().kaijo()->isEnabled());
        c.steps(f);
        EXPECT_EQ(f.status(), c.status);
        EXPECT_EQ(f.tinted(), c.tinted);
        EXPECT_EQ(f.window->editor().buffer().txtno, c.selected);
        // The clearing item is enabled exactly when a passage is announced, so it must be off
        // again after it has been used.
        EXPECT_EQ(f.control().kaijo()->isEnabled(), !c.status.isEmpty());
        EXPECT_TRUE(f.prompter.reports.isEmpty());
    }
}

TEST(PassageWindow, ItemsComeAfterTheGuidingOnesUncheckedAtStartUp) {
    PassageFixture f;
    f.startWith();
    QStringList names;
    for (QAction* a : f.window->menus().optin->actions())
        names << a->objectName();
    const qsizetype metronome = names.indexOf("metronome");
    // indexOf gives -1 for a missing name, and mid(0, 7) would then compare the first seven items
    // of the menu instead, so the test stops here.
    ASSERT_GE(metronome, 0);
    // The timed run's two items stand between the metronome and these.
    EXPECT_EQ(names.mid(metronome + 1, 7),
              (QStringList{"intime", "timingcorrection", "kukankaijo", "kukanrepeat", "kukanretry",
                           "speedup", "speedupsettings"}));
    for (QAction* a : {f.control().repeat(), f.control().restart(), f.control().speedup()})
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
}

TEST(PassageWindow, EditsInsideKeepItAdjustedAndEditsBeforeClearIt) {
    struct Case {
        const char* name;
        int selectCol; // row 0
        // A pointer to the EditCommands getter rather than to a button, since each case builds its
        // own window and the button exists only then.
        QPushButton* (EditCommands::*command)() const;
        QString status;
    };
    // The passage is 5 to 8 before each edit. Inserting at 6 moves its end to 9 and deleting there
    // moves it to 7, while an insertion at 12 lies behind it and changes nothing.
    const Case cases[] = {
        {"insert inside", 6, &EditCommands::cmdInsert, "区間: 5〜9（5音符）"},
        {"delete inside", 6, &EditCommands::cmdDelete, "区間: 5〜7（3音符）"},
        {"edit inside", 6, &EditCommands::cmdedit, "区間: 5〜8（4音符）"},
        {"insert after", 12, &EditCommands::cmdInsert, "区間: 5〜8（4音符）"},
        {"insert before", 2, &EditCommands::cmdInsert, ""},
        {"delete before", 2, &EditCommands::cmdDelete, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassageFixture f;
        f.startWith();
        f.open("twenty", kSixty.left(20));
        f.click(0, 5);
        f.click(0, 8, Qt::ShiftModifier);
        ASSERT_EQ(f.status(), "区間: 5〜8（4音符）");
        // A plain click moves the selection to the note to be edited and keeps the passage.
        f.click(0, c.selectCol);
        (f.window->commands().*c.command)()->click();
        EXPECT_EQ(f.status(), c.status);
        // Twenty notes fit on one page, so the tinted cells must number the whole passage, or none
        // once it is cleared.
        EXPECT_EQ(f.tinted().size(),
                  std::size_t(f.control().passage() ? f.control().passage()->count() : 0));
    }
}

TEST(PassageWindow, OpenAndImportClearItAndTheSongBringsItsOwnBack) {
    QTemporaryDir keep;
    PassageFixture f;
    f.startWith(keep.filePath("passages.ini"));
    f.open("first", kSixty.left(20));
    f.click(0, 5);
    f.click(0, 8, Qt::ShiftModifier);
    // Answers in place of the settings dialog, so it has to be set before the action is triggered.
    f.control().askTrainer = [](QWidget*, const TrainerSettings&) {
        return std::optional<TrainerSettings>(TrainerSettings{80, 10, 110, false});
    };
    f.control().speedupSettings()->trigger();
    ASSERT_EQ(f.status(), "区間: 5〜8（4音符）");

    f.open("second", kSixty.left(30));
    EXPECT_EQ(f.status(), "");
    // A song with nothing kept gets the default trainer, not the one left from the song before.
    EXPECT_EQ(f.control().trainer(), TrainerSettings{});

    MelodySource melody;
    MelodyTrack track;
    track.channel = 0;
    for (int i = 0; i < 3; ++i)
        track.notes.push_back({480LL * i, 480, 72 + i, {}, false});
    melody.tracks = {track};
    // The import needs a passage to clear. Without one, the empty status after it would prove
    // nothing.
    f.open("third", kSixty.left(12));
    f.click(0, 2);
    f.click(0, 3, Qt::ShiftModifier);
    ASSERT_FALSE(f.status().isEmpty());
    const QString midi = f.dir.filePath("song.mid");
    QFile file(midi);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(writeSmf(melody));
    // Closing flushes the bytes to disk before the window reads the file.
    file.close();
    f.window->openFile(midi);
    EXPECT_EQ(f.status(), "");

    // The same notes under another name: the song's passage and trainer come back,
    // in this window and in the next run of the program.
    f.open("first-copy", kSixty.left(20));
    EXPECT_EQ(f.status(), "区間: 5〜8（4音符）");
    EXPECT_EQ(f.control().trainer(), (TrainerSettings{80, 10, 110, false}));
    // The first window is still open here, so the passage must have reached the file without
    // waiting for that window to close.
    PassageFixture next;
    next.startWith(keep.filePath("passages.ini"));
    next.open("first", kSixty.left(20));
    EXPECT_EQ(next.status(), "区間: 5〜8（4音符）");
    EXPECT_EQ(next.tinted(), (std::vector<int>{5, 6, 7, 8}));
}

TEST(PassageWindow, WithAPracticeRecordTheSongsSettingsLiveThereAndTheIniOnesMoveIn) {
    QTemporaryDir keep;
    const QString ini = keep.filePath("passages.ini");
    const QString record = keep.filePath("practice.sqlite");
    // Matches the score that open() writes for the same 20 pitches, lyrics included, so that what
    // is saved under it is found for the opened file.
    Score old;
    old.fumen.reset();
    for (int k = 1; k <= 20; ++k)
        old.fumen.set(k, FumenData(kSixty.mid(k - 1, 1), "04", " ", " ", QString::number(k)));
    old.onpusu = 20;
    IniPassageStore(ini).save(old, {}, {Passage{5, 8}, {80, 10, 110, false}});

    // Reads the record through a connection of its own while the window is running, so a value
    // counts only once it is written. "none" means the song has no such setting.
    const auto kept = [&](const QString& name) {
        PracticeStore store;
        EXPECT_TRUE(store.open(record).ok);
        Score s = old;
        return store.setting(songKey(s, QStringLiteral("first")), name).value_or("none");
    };
    {
        PassageFixture f;
        f.startWith(ini, record);
        f.open("first", kSixty.left(20));
        EXPECT_EQ(f.status(), "区間: 5〜8（4音符）"); // moved in from the INI file
        EXPECT_EQ(f.control().trainer(), (TrainerSettings{80, 10, 110, false}));
        EXPECT_EQ(kept("passage"), "5-8");
        f.click(0, 6);
        f.click(0, 9, Qt::ShiftModifier);
        EXPECT_EQ(kept("passage"), "6-9");
        EXPECT_EQ(kept("trainer"), "80,10,110,0");
    }
    EXPECT_EQ(IniPassageStore(ini).load(old).passage, (Passage{5, 8})); // the INI is left alone
    PassageFixture next;
    // No INI path is given, so 6 to 9 can come only from the practice record.
    next.startWith({}, record);
    next.open("first", kSixty.left(20));
    EXPECT_EQ(next.status(), "区間: 6〜9（4音符）");
}

// A whole note of 1800 ms makes a quarter of 450 ms, and 60000 / 450 is 133. The first round runs
// at 70%, which is 93, and a round without mistakes raises it to 75%, which is 100.
TEST(PassageWindow, EscEndsARepeatingPracticeAndTheTempoLabelShowsTheTrainer) {
    PassageFixture f;
    f.startWith();
    f.open("twenty", kSixty.left(20)); // whole note 1800 ms: ♩=133
    f.click(0, 5);
    f.click(0, 8, Qt::ShiftModifier);
    f.control().speedup()->trigger();
    QLabel* tempo = f.window->guide().tempo();
    EXPECT_EQ(tempo->text(), "♩=133");
    f.window->practice().cmdstart()->click();
    EXPECT_EQ(tempo->text(), "♩=93（70%）");
    // The pitches of notes 5 to 8 are the characters 5 to 8, so this plays one faultless round and
    // the practice returns to note 5.
    f.keys("5678");
    EXPECT_EQ(tempo->text(), "♩=100（75%）");
    EXPECT_EQ(f.window->score().fumenno, 5);
    f.keys("!"); // Esc: the run ends instead of passing note 5
    EXPECT_FALSE(f.window->practice().running());
    EXPECT_EQ(tempo->text(), "♩=133");
    EXPECT_EQ(f.window->guide().review()->text(), "2回目: 間違えた音符: なし");

    // Without repeating, Esc passes a note as before.
    f.control().speedup()->trigger();
    f.window->practice().cmdstart()->click();
    f.keys("!");
    EXPECT_TRUE(f.window->practice().running());
    EXPECT_EQ(f.window->score().fumenno, 6);
}

} // namespace
