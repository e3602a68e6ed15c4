/*
 * Plays scripted key strings in a real window and checks the guidance drawn over the score: the
 * marker on the note to play, the marks on missed notes, the line listing them, the metronome and
 * the tempo label. GuideFixture::load() puts a score straight into the window and play() types at
 * it. cellsWith() then reads the marks back from the grid. A page holds 48 notes in three rows of
 * 16, so note n of a page stands in row (n - 1) / 16, counted from 0, and column (n - 1) % 16 + 1.
 */
#include "app/guidesetup.h"
#include "app/mainwindow.h"
#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "interchange/smfwriter.h"
#include "perform/guideoptions.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/reviewline.h"
#include "perform/tempolabel.h"
#include "view/notegrid.h"
#include "view/paging.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

using namespace kelvitan;
using namespace kelvitan::test;

namespace kelvitan {
// Lets a failed comparison print cells as (row, column). It has to stand in GridCell's own
// namespace, where the test library finds it by argument lookup.
void PrintTo(const GridCell& c, std::ostream* os) {
    *os << "(" << c.row << ", " << c.col << ")";
}
} // namespace kelvitan

namespace {

using Cells = std::vector<GridCell>;

// Pitches and keys use the same letters: a note loaded as "E" is played right by the key E, and a
// blank among the pitches is a rest.
struct GuideFixture : WindowFixture {
    // Note k gets pitch pitches[k - 1] and the lyric "k".
    void load(const QString& pitches) {
        // Writes past the file commands, so the page must be drawn and the start button enabled by
        // hand. Notes count from 1, hence the k - 1 into the string.
        Score& s = window->score();
        s.fumen.reset();
        for (int k = 1; k <= pitches.size(); ++k)
            s.fumen.set(k, FumenData(pitches.mid(k - 1, 1), "04", " ", " ", QString::number(k)));
        s.onpusu = static_cast<int>(pitches.size());
        window->ops().showpage(1);
        window->practice().cmdstart()->setEnabled(true);
    }
    // A letter or digit is its key, a blank the space bar, '!' Esc, '#' a click
    // on the start button.
    void play(const QString& keys) {
        for (QChar k : keys) {
            if (k == u'#') {
                window->practice().cmdstart()->click();
                continue;
            }
            // Qt's codes for letters and digits equal their upper-case character codes, so no
            // table is needed.
            const int key = k == u'!'   ? int(Qt::Key_Escape)
                            : k == u' ' ? int(Qt::Key_Space)
                                        : int(k.toUpper().unicode());
            press(key);
            release(key);
        }
    }
    // Takes the flag as a member pointer, so one scan serves both marks. Rows count from 0 and
    // columns from 1, and cells come out in reading order, which the expected lists must follow.
    Cells cellsWith(bool CellState::*flag) const {
        Cells out;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                if (window->grid().cell(row, col).*flag)
                    out.push_back({row, col});
        return out;
    }
    GuideOptions& options() { return window->guide().options(); }
    QString review() const { return window->guide().review()->text(); }
};

QString repeat(const QString& s, int n) {
    return s.repeated(n);
}

TEST(PracticeGuidance, MarkerAndWrongMarksThroughPracticeScenarios) {
    // From setup on the fields have defaults, so a row without them runs with the start-up options
    // and expects no reports.
    struct Case {
        const char* name;
        QString pitches;
        QString keys;
        Cells next;  // the cells carrying the marker
        Cells wrong; // the cells marked wrong
        QString review;
        int fumenno;
        bool playing;
        std::function<void(GuideFixture&)> setup = nullptr;
        QStringList reports = {};
    };
    // These run after load() and before the first key. Each trigger flips an option from its
    // start-up state, and both guidance items start out on, so marksOff turns them off.
    const auto oneclick = [](GuideFixture& f) { f.window->menus().oneclick->trigger(); };
    const auto restart = [](GuideFixture& f) { f.window->menus().atlastrestart->trigger(); };
    const auto marksOff = [](GuideFixture& f) {
        f.options().nextonpu()->trigger();
        f.options().missmark()->trigger();
    };
    const auto grading = [](GuideFixture& f) { f.window->menus().saiten->trigger(); };
    // Longer than a page of 48, so row 0 is used a second time. Note 50 lands at (50 - 1) % 48 =
    // 1, the cell of note 2. In the grading row further down a wrong key also moves on, so ERY
    // plays all three notes: two right of three, cut to 66%.
    const QString e60 = repeat("E", 60);
    // clang-format off
    const Case cases[] = {
        {"start: the marker on note 1",
         "ETY", "#", {{0, 1}}, {}, "", 1, true},
        {"right key: the marker moves on",
         "ETY", "#E", {{0, 2}}, {}, "", 2, true},
        {"wrong keys, OKclick: the note stays, marked",
         "ETY", "#RR", {{0, 1}}, {{0, 1}}, "", 1, true},
        {"then the right key: the note keeps its mark",
         "ETY", "#RRE", {{0, 2}}, {{0, 1}}, "", 2, true},
        {"wrong key, oneclick: the run moves on, the note keeps its mark",
         "ETY", "#R", {{0, 2}}, {{0, 1}}, "", 2, true, oneclick},
        {"Esc passes a note without a mistake",
         "ETY", "#!", {{0, 2}}, {}, "", 2, true},
        {"a rest after a note is passed over",
         "E TY", "#E", {{0, 3}}, {}, "", 3, true},
        {"the second of two rests waits, marked on its empty pitch label",
         "E  T", "#ER", {{0, 3}}, {{0, 3}}, "", 3, true},
        {"end of a row: the marker opens the next row",
         repeat("E", 16) + "TT", "#" + repeat("E", 16), {{1, 1}}, {}, "", 17, true},
        {"the ring refills row 0: note 2's mark leaves with its note",
         e60, "#ER" + repeat("E", 32), {{2, 2}}, {}, "", 34, true},
        {"a wrong key on note 50 marks the cell note 2 had",
         e60, "#ER" + repeat("E", 48) + "R", {{0, 2}}, {{0, 2}}, "", 50, true},
        {"end of the score: the marks stay on page 1 and the review shows",
         "ETY", "#ERTY", {}, {{0, 2}}, "間違えた音符: 2", 1, false},
        {"no mistakes: the review says so",
         "ETY", "#ETY", {}, {}, "間違えた音符: なし", 1, false},
        {"stopped with the button: the review shows the counts",
         "ETY", "#EQQW#", {}, {{0, 2}}, "間違えた音符: 2（3）", 1, false},
        {"restart at the end: the marker back on note 1, the run counts on",
         "ETY", "#ERTYR", {{0, 1}}, {{0, 1}, {0, 2}}, "間違えた音符: 2", 1, true, restart},
        {"a new start clears the marks and the review",
         "ETY", "#R##", {{0, 1}}, {}, "", 1, true},
        {"the grade message stays as it is",
         "ETY", "#ERY", {}, {{0, 2}}, "間違えた音符: 2", 1, false, grading,
         {QStringLiteral("演奏した音符の正解率は66%です。   \r正解数=2　全音符数=3")}},
        {"both items off: no marker, no marks",
         "ETY", "#RRE", {}, {}, "", 2, true, marksOff},
        {"both items off, to the end: no review",
         "ETY", "#RETY", {}, {}, "", 1, false, marksOff},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, as options, marks and reports would otherwise carry over.
        GuideFixture f;
        f.start();
        f.load(c.pitches);
        if (c.setup)
            c.setup(f);
        f.play(c.keys);
        EXPECT_EQ(f.cellsWith(&CellState::next), c.next);
        EXPECT_EQ(f.cellsWith(&CellState::wrong), c.wrong);
        EXPECT_EQ(f.review(), c.review);
        EXPECT_EQ(f.window->score().fumenno, c.fumenno);
        EXPECT_EQ(f.window->practice().playing, c.playing);
        EXPECT_EQ(f.prompter.reports, c.reports);
    }
}

// The marks change none of the other cell states: with the items on or off, the
// same keys leave the same texts, colours and bars.
TEST(PracticeGuidance, MarksComeOnTopOfTheOtherCellStates) {
    // One grid from the run with both items on and one from the run with them off, with the marks
    // taken out before they are compared.
    std::vector<std::array<CellState, kPageNotes>> grids;
    for (bool on : {true, false}) {
        GuideFixture f;
        f.start();
        f.load("ETYU IOP");
        if (!on) {
            f.options().nextonpu()->trigger();
            f.options().missmark()->trigger();
        }
        f.window->menus().oneclick->trigger();
        // With oneclick a wrong key moves on too: E is right, Q misses note 2, Y is right and W
        // misses note 4. Note 5 is a rest and is passed over, which leaves the marker on note 6.
        f.play("#EQYW");
        std::array<CellState, kPageNotes> g;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col) {
                CellState c = f.window->grid().cell(row, col);
                // Cleared in a copy of the cell, so the grid itself keeps its marks for the checks
                // below.
                c.next = c.wrong = false;
                g[row * kGridCols + col - 1] = c;
            }
        grids.push_back(g);
        if (on) {
            EXPECT_EQ(f.cellsWith(&CellState::wrong), (Cells{{0, 2}, {0, 4}}));
            EXPECT_EQ(f.cellsWith(&CellState::next), (Cells{{0, 6}}));           // past the rest
            EXPECT_EQ(f.window->grid().cell(0, 2).onpuColor, QColor(255, 0, 0)); // still played
        }
    }
    EXPECT_EQ(grids[0], grids[1]);
}

TEST(PracticeGuidance, PagingShowsTheMarksAndTheReviewPagesToTheFirst) {
    GuideFixture f;
    f.start();
    f.load(repeat("E", 120));
    // Wrong keys on notes 55 and 60 (twice), then stopped at note 61.
    f.play("#" + repeat("E", 54) + "RE" + repeat("E", 4) + "RRE#");
    EXPECT_EQ(f.review(), "間違えた音符: 55, 60（2）");
    Paging& paging = f.window->paging();
    EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty()); // page 1
    paging.upClick();
    // The second page starts at note 49, so notes 55 and 60 stand in columns 7 and 12 of its first
    // row.
    EXPECT_EQ(f.cellsWith(&CellState::wrong), (Cells{{0, 7}, {0, 12}}));
    paging.upClick();
    EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty());
    paging.downClick();
    paging.downClick();
    EXPECT_EQ(f.window->score().fumenno, 1);

    ReviewLine* line = f.window->guide().review();
    EXPECT_EQ(line->parentWidget(), f.window->statusbar());
    // The first missed note is 55, so the click turns to its page and note 49 becomes the current
    // one.
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(f.window->score().fumenno, 49);
    EXPECT_EQ(f.window->grid().cell(0, 7).song, "55");
    EXPECT_EQ(f.cellsWith(&CellState::wrong), (Cells{{0, 7}, {0, 12}}));

    // A message in the bar hides the line for a while; the next review clears it.
    f.window->showStatus(QStringLiteral("読み込みました。"));
    EXPECT_FALSE(line->isVisible());
    // The new run begins at note 1 again, although the click had turned to the second page: nine
    // right keys, then a miss on note 10.
    f.play("#" + repeat("E", 9) + "R#");
    EXPECT_TRUE(f.window->statusbar()->currentMessage().isEmpty());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(f.review(), "間違えた音符: 10");

    // While a run goes on a click pages nowhere.
    f.play("#R");
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(f.window->score().fumenno, 1);

    // A long review leaves the window and its client area as they were.
    const QSize window = f.window->size();
    f.play("##" + repeat("RE", 25) + "#"); // stops the run above first
    // Notes 1 to 25 are each missed once and then played. The line names the first twenty and ends
    // in an ellipsis, and the tooltip holds the same shortened text.
    EXPECT_TRUE(f.review().startsWith(QStringLiteral("間違えた音符: 1, 2, 3, ")));
    EXPECT_TRUE(f.review().endsWith(QStringLiteral(", 19, 20, …")));
    // Gives a pending layout change the chance to take effect before the sizes are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.window->size(), window);
    EXPECT_EQ(f.window->centralWidget()->size(), QSize(653, 440));
    EXPECT_EQ(line->toolTip(), f.review());
}

TEST(PracticeGuidance, OpeningImportingOrEditingAScoreClearsTheMarks) {
    QTemporaryDir dir;
    const QString path = dir.filePath("song.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QStringEncoder cp932("windows-31j");
        file.write(cp932.encode(QStringLiteral("kelvitan\r\n  3600歌\r\nE04  あ\r\nT04  "
                                               "い\r\nenddata\r\n")));
    }
    const std::vector<std::pair<const char*, std::function<void(GuideFixture&)>>> changes = {
        {"open",
         [&](GuideFixture& f) {
             // The file holds two notes where load() made three, so the count shows that the new
             // score really replaced the old one.
             f.chooser.paths.push_back(path);
             f.window->menus().fileopen->trigger();
             EXPECT_EQ(f.window->score().onpusu, 2);
         }},
        {"import",
         [&](GuideFixture& f) {
             MelodySource melody;
             MelodyTrack track;
             track.channel = 0;
             for (int i = 0; i < 3; ++i)
                 track.notes.push_back({480LL * i, 480, 72 + i, {}, false});
             melody.tracks = {track};
             const QString midi = dir.filePath("song.mid");
             QFile file(midi);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(writeSmf(melody));
             // Closed before openFile, or the window might read a file whose bytes are still in
             // the buffer.
             file.close();
             f.window->openFile(midi);
             EXPECT_EQ(f.window->score().onpusu, 3);
         }},
        {"edit",
         [](GuideFixture& f) {
             // The click on the first note's label comes before the edit button.
             QTest::mouseClick(&f.window->grid(), Qt::LeftButton, {},
                               NoteGrid::noteLabelCentre(0, 1).toPoint());
             f.window->commands().cmdedit()->click();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        GuideFixture f;
        f.start();
        f.load("ETY");
        // A finished run with note 2 missed. The two ASSERTs below make sure that there is
        // something to clear, since the later checks would pass on an empty grid as well.
        f.play("#ERTY");
        ASSERT_EQ(f.cellsWith(&CellState::wrong), (Cells{{0, 2}}));
        ASSERT_FALSE(f.review().isEmpty());
        change(f);
        EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty());
        EXPECT_TRUE(f.review().isEmpty());
        // Turning the page and back draws the cells anew, so marks that were merely wiped from the
        // grid but still remembered would return here.
        f.window->paging().upClick();
        f.window->paging().downClick();
        EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty());
        EXPECT_TRUE(f.prompter.reports.isEmpty());
    }
}

TEST(PracticeGuidance, SwitchingAnItemOffTakesItsMarksAwayAtOnce) {
    GuideFixture f;
    f.start();
    f.load("ETY");
    // The wrong key leaves the run on note 1, so that cell carries both the marker and a mark.
    f.play("#R");
    ASSERT_EQ(f.cellsWith(&CellState::next), (Cells{{0, 1}}));
    f.options().nextonpu()->trigger();
    EXPECT_TRUE(f.cellsWith(&CellState::next).empty());
    f.options().nextonpu()->trigger(); // back on: the marker where the run stands
    EXPECT_EQ(f.cellsWith(&CellState::next), (Cells{{0, 1}}));
    f.options().missmark()->trigger();
    EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty());
    // The run is still on note 1: R misses it again, then E, T and Y finish the score. With the
    // item off, neither the new miss nor the end of the run shows anything.
    f.play("RETY");
    EXPECT_TRUE(f.cellsWith(&CellState::wrong).empty());
    EXPECT_TRUE(f.review().isEmpty());
}

// The metronome item reaches the model performance: a count-in on the drum
// channel before the first note, and the tempo label follows the bar moved
// while it plays.
TEST(ModelGuidance, MetronomeItemAndTempoLabelInTheWindow) {
    GuideFixture f;
    f.start();
    f.load("ET");
    // load() goes past the file commands, so this button has to be enabled here as well.
    f.window->model().cmdmohan()->setEnabled(true);
    TempoLabel* tempo = f.window->guide().tempo();
    EXPECT_EQ(tempo->parentWidget(), f.window->centralWidget());
    EXPECT_EQ(tempo->text(), "♩=67");
    // A click's start and end share status and pitch in the lower 16 bits. They differ in the
    // velocity above, which is 0 for clickOff, so a value above 0 picks out the starts.
    const auto clicksSent = [&] {
        return std::count_if(f.out.messages.begin(), f.out.messages.end(), [](std::uint32_t m) {
            return (m & 0xFFFF) == Metronome::clickOff && (m >> 16) > 0;
        });
    };

    std::vector<QString> seen;
    // Called from the performance's own waits, so the bar moves while notes are playing. The
    // two-note score waits twice, and the label already shows the new tempo inside both.
    f.clock.duringWait = [&](std::int64_t, std::int64_t) {
        f.window->model().hscmohanlong()->setValue(1800);
        seen.push_back(tempo->text());
    };
    f.window->model().cmdmohan()->click();
    EXPECT_EQ(clicksSent(), 0); // unchecked at start-up
    EXPECT_EQ(seen, (std::vector<QString>{"♩=133", "♩=133"}));

    f.out.messages.clear();
    // Taken away before the bar is set back, or the next performance would move it to 1800 again.
    f.clock.duringWait = nullptr;
    f.window->model().hscmohanlong()->setValue(3600);
    f.options().metronome()->trigger();
    f.window->model().cmdmohan()->click();
    // Four count-in clicks, then one on each quarter note.
    EXPECT_EQ(clicksSent(), 4 + 2);
    // Splits the messages at the first melody note on channel 0. Without such a note the search
    // gives the end of the list, and the count before it would be 6 instead of 4.
    const auto firstNote = std::find_if(f.out.messages.begin(), f.out.messages.end(),
                                        [](std::uint32_t m) { return (m & 0xFF) == 0x90; });
    EXPECT_EQ(std::count_if(f.out.messages.begin(), firstNote,
                            [](std::uint32_t m) {
                                return (m & 0xFFFF) == Metronome::clickOff && (m >> 16) > 0;
                            }),
              4);
    // Every click ended, the last one as the performance ends.
    EXPECT_EQ(std::count(f.out.messages.begin(), f.out.messages.end(), Metronome::clickOff), 6);
}

} // namespace
