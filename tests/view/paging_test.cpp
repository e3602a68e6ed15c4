/*
 * Drives the paging buttons of a note grid through simulated clicks and checks both the first note
 * number of the page, held in score.fumenno, and what the cells show. A click reaches Paging,
 * which works through the shared GridOps on the same grid, score and cursor that the tests
 * inspect. Each test gets a fresh fixture, so page position and performance flags never carry
 * over.
 */
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gridfixture.h"
#include "view/paging.h"
#include "view/twips.h"

namespace kelvitan {
namespace {

using testing::fillScore;
using testing::snapshot;

class PagingTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so each object must stay above those built
    // from its address or reference.
    QWidget central;
    NoteGrid grid{&central};
    Score score;
    GridCursor cursor;
    GridOps ops{grid, score, cursor};
    bool model = false;
    bool practice = false;
    // The lambdas read the flags when called, so a test can change them after construction.
    Paging paging{&central, ops, score,
                  PerformanceState{[this] { return model; }, [this] { return practice; }}};

    void up() { paging.cmdupfumen()->click(); }
    void down() { paging.cmddownfumen()->click(); }
};

TEST_F(PagingTest, ControlsStandBelowTheGrid) {
    EXPECT_EQ(paging.label3()->text(), QStringLiteral("NEXT"));
    EXPECT_EQ(paging.cmdupfumen()->text(), QStringLiteral("▲"));
    EXPECT_EQ(paging.cmddownfumen()->text(), QStringLiteral("▼"));
    EXPECT_EQ(paging.label5()->text(), QStringLiteral("BACK"));
    EXPECT_EQ(paging.label3()->geometry(), fromTwips(240, 5160, 612, 252));
    EXPECT_EQ(paging.cmdupfumen()->geometry(), fromTwips(120, 5520, 612, 252));
    EXPECT_EQ(paging.cmddownfumen()->geometry(), fromTwips(120, 5880, 612, 252));
    EXPECT_EQ(paging.label5()->geometry(), fromTwips(240, 6240, 612, 252));
    EXPECT_EQ(paging.cmdupfumen()->parentWidget(), &central);
}

// With 20 notes, the page starting at 49 is past the last one, yet paging still goes there and
// shows blank cells with a bar width.
TEST_F(PagingTest, PagesUpToTheFixedLimitWhateverTheNoteCount) {
    fillScore(score, 20);
    up();
    EXPECT_EQ(score.fumenno, 49);
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col) {
            EXPECT_EQ(grid.cell(row, col).onpu, QStringLiteral(" "));
            EXPECT_TRUE(grid.cell(row, col).song.isEmpty());
            EXPECT_DOUBLE_EQ(grid.cell(row, col).barTwips, 1230.0);
        }
    // Twenty clicks in total give 1 + 20 * 48 = 961, the last page start; another click changes
    // nothing.
    for (int i = 0; i < 19; ++i)
        up();
    EXPECT_EQ(score.fumenno, 961);
    const auto last = snapshot(grid);
    up();
    EXPECT_EQ(score.fumenno, 961);
    EXPECT_EQ(snapshot(grid), last);
    down();
    EXPECT_EQ(score.fumenno, 913);
}

TEST_F(PagingTest, DownAtTheFirstPageDoesNothing) {
    fillScore(score, 100);
    const auto before = snapshot(grid);
    down();
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_EQ(snapshot(grid), before);
    up();
    down();
    EXPECT_EQ(score.fumenno, 1);
    EXPECT_EQ(grid.cell(0, 1).song, QStringLiteral("1"));
    // Rows count from 0 and columns from 1, so this cell holds note 2 * 16 + 16 = 48.
    EXPECT_EQ(grid.cell(2, 16).song, QStringLiteral("48"));
}

TEST_F(PagingTest, SelectionMarkStaysOnItsCell) {
    fillScore(score, 100);
    ops.showpage(1);
    ops.markselect(0, 3);
    up();
    EXPECT_TRUE(grid.cell(0, 3).selected);
    // The mark stays with the position, not the note: column 3 now shows 49 + 2 = 51.
    EXPECT_EQ(grid.cell(0, 3).song, QString::number(score.fumenno + 2));
}

TEST_F(PagingTest, RefusesWhileAPerformanceRuns) {
    fillScore(score, 100);
    // Starting from 49 leaves room to page both ways, so neither page limit explains a refusal.
    up();
    ops.markcursor(1, 1);
    for (const auto& [m, p] : {std::pair{true, false}, {false, true}, {true, true}}) {
        model = m;
        practice = p;
        const auto before = snapshot(grid);
        up();
        down();
        EXPECT_EQ(score.fumenno, 49) << m << p;
        EXPECT_EQ(snapshot(grid), before) << m << p;
    }
}

} // namespace
} // namespace kelvitan
