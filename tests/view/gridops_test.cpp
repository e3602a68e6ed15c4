/*
 * Drives the grid operations on a real NoteGrid and reads the cell states back, without painting.
 * Each test starts with a new grid, score and cursor: it typically fills the score, shows a page
 * or row, marks notes, then compares cells or whole snapshots. Tests of the ring call resetcursor
 * and showpage and then pass the notes in ascending order, because the row ahead is refilled as
 * the cursor enters a row. Played marks and selections sit on cells, while the marker and wrong
 * marks follow note numbers, and much of the checking is about which operation removes which.
 */
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "gridfixture.h"

namespace kelvitan {

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// GridCell and not in the unnamed one below; without it a failure would print raw bytes.
void PrintTo(const GridCell& c, std::ostream* os) {
    *os << "(" << c.row << ", " << c.col << ")";
}

namespace {

using testing::fillScore;
using testing::snapshot;

class GridOpsTest : public ::testing::Test, protected testing::GridFixture {
  protected:
    QColor text() const { return grid.buttonTextColor(); }
    const QColor red{255, 0, 0};

    // The row shows notes start .. start + 15 as stored, with the given colour
    // and without played marks.
    void expectRowShows(int row, int start, const QColor& colour) {
        for (int col = 1; col <= kGridCols; ++col) {
            const FumenData& note = score.fumen.at(start + col - 1);
            const CellState& c = grid.cell(row, col);
            SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col);
            EXPECT_EQ(c.song, note.song());
            EXPECT_EQ(c.onpu, note.onpu());
            EXPECT_DOUBLE_EQ(c.barTwips, barWidthTwips(note.longcode()));
            EXPECT_EQ(c.songColor, colour);
            EXPECT_EQ(c.onpuColor, colour);
        }
    }

    // The row shows notes start .. start + 15 with their played marks.
    void expectRowPlayed(int row, int start) {
        for (int col = 1; col <= kGridCols; ++col) {
            const CellState& c = grid.cell(row, col);
            SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col);
            EXPECT_EQ(c.song, score.fumen.at(start + col - 1).song());
            // A played cell has an empty pitch, not the one space that a rest or an empty record
            // shows.
            EXPECT_EQ(c.onpu, QString());
            EXPECT_EQ(c.songColor, red);
            EXPECT_EQ(c.onpuColor, red);
        }
    }

    // A record with no note differs from a cleared cell: its pitch is one space, not empty text,
    // and its bar has the width of a whole note, 1230.
    void expectEmptyRecord(int row, int col) {
        const CellState& c = grid.cell(row, col);
        SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col);
        EXPECT_EQ(c.song, QString());
        EXPECT_EQ(c.onpu, QStringLiteral(" "));
        EXPECT_DOUBLE_EQ(c.barTwips, 1230.0);
    }
};

TEST_F(GridOpsTest, StartsWithEmptyLabelsAndFullBars) {
    for (const CellState& c : snapshot(grid)) {
        EXPECT_TRUE(c.song.isEmpty());
        EXPECT_TRUE(c.onpu.isEmpty());
        // 612 is the label's width. None of the six codes gives it (02 gives 615), so it tells a
        // bar that was never filled.
        EXPECT_DOUBLE_EQ(c.barTwips, 612.0);
        EXPECT_EQ(c.songColor, text());
        EXPECT_EQ(c.onpuColor, text());
        EXPECT_FALSE(c.selected);
    }
}

TEST_F(GridOpsTest, ShowrowDrawsLengthsButNotDotsOrAccidentals) {
    // Notes 5 and 6 have the same pitch and length but differ in the two fields after the length,
    // so equal bars show that these do not change the width.
    score.fumen.set(5, FumenData("T", "04", "1", "1", "か"));
    score.fumen.set(6, FumenData("T", "04", " ", " ", "な"));
    score.fumen.set(7, FumenData(" ", "08", " ", " ", ""));
    score.onpusu = 7;
    ops.showrow(1, 5);
    EXPECT_EQ(grid.cell(1, 1).song, QStringLiteral("か"));
    EXPECT_EQ(grid.cell(1, 1).onpu, QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(grid.cell(1, 1).barTwips, 307.5);
    EXPECT_DOUBLE_EQ(grid.cell(1, 2).barTwips, 307.5);
    EXPECT_EQ(grid.cell(1, 3).onpu, QStringLiteral(" "));
    EXPECT_DOUBLE_EQ(grid.cell(1, 3).barTwips, 153.75);
    expectEmptyRecord(1, 4);
    // the other rows are untouched
    EXPECT_TRUE(grid.cell(0, 1).onpu.isEmpty());
    EXPECT_DOUBLE_EQ(grid.cell(2, 1).barTwips, 612.0);
}

TEST_F(GridOpsTest, PlayedMarkSurvivesShowrowButNotClearrow) {
    fillScore(score, 100);
    ops.showpage(1);
    ops.markcursor(1, 5);
    // This is a reference to the grid's own cell, so the checks after showrow read its new
    // contents through it.
    const CellState& c = grid.cell(1, 5);
    EXPECT_EQ(c.song, QStringLiteral("21"));
    EXPECT_EQ(c.onpu, QString());
    EXPECT_EQ(c.songColor, red);
    EXPECT_EQ(c.onpuColor, red);
    EXPECT_DOUBLE_EQ(c.barTwips, barWidthTwips(score.fumen.at(21).longcode()));
    EXPECT_EQ(grid.cell(1, 4).onpuColor, text());

    ops.showrow(1, 49);
    // Row 1 now starts at 49, so column 5 holds 49 + 5 - 1 = 53. showrow rewrites the text but
    // keeps the played colour.
    EXPECT_EQ(c.onpu, score.fumen.at(53).onpu()); // the new pitch, drawn in red
    EXPECT_EQ(c.songColor, red);
    EXPECT_EQ(c.onpuColor, red);

    ops.clearrow(1);
    for (int col = 1; col <= kGridCols; ++col) {
        EXPECT_TRUE(grid.cell(1, col).song.isEmpty());
        EXPECT_TRUE(grid.cell(1, col).onpu.isEmpty());
    }
    ops.showrow(1, 49);
    expectRowShows(1, 49, text());
}

TEST_F(GridOpsTest, MarkcursorOutsideTheCellsChangesNothing) {
    fillScore(score, 48);
    ops.showpage(1);
    const auto before = snapshot(grid);
    for (const auto& [row, col] : {std::pair{0, 0}, {0, 17}, {-1, 1}, {3, 1}})
        ops.markcursor(row, col);
    EXPECT_EQ(snapshot(grid), before);
}

TEST_F(GridOpsTest, SelectionMarkIsIndependentOfTheOtherOperations) {
    fillScore(score, 100);
    ops.showpage(1);
    ops.markcursor(0, 3);
    ops.markselect(0, 3);
    ops.markselect(2, 16);
    ops.markselect(1, 0); // outside: nothing
    EXPECT_TRUE(grid.cell(0, 3).selected);

    const auto before = snapshot(grid);
    ops.clearrow(0);
    ops.clearrow(2);
    ops.showrow(0, 49);
    ops.showrow(2, 81);
    ops.markcursor(2, 16);
    EXPECT_TRUE(grid.cell(0, 3).selected);
    EXPECT_TRUE(grid.cell(2, 16).selected);
    ops.showpage(49);
    EXPECT_TRUE(grid.cell(0, 3).selected);
    EXPECT_TRUE(grid.cell(2, 16).selected);
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            if (!(row == 0 && col == 3) && !(row == 2 && col == 16)) {
                EXPECT_FALSE(grid.cell(row, col).selected) << row << "," << col;
            }

    // clearselect takes only the selection away
    ops.showpage(1);
    // showpage has just removed the played marks, so cell (0, 3) is marked again; then only the
    // selection can differ from the earlier snapshot.
    ops.markcursor(0, 3);
    ops.clearselect();
    auto expected = before;
    for (CellState& c : expected)
        c.selected = false;
    EXPECT_EQ(snapshot(grid), expected);
}

TEST_F(GridOpsTest, ClearrowKeepsBarWidths) {
    fillScore(score, 48);
    ops.showpage(1);
    const double width = grid.cell(2, 7).barTwips;
    ops.clearrow(2);
    EXPECT_DOUBLE_EQ(grid.cell(2, 7).barTwips, width);
    // Note 39 in this cell has code 08, 153.75 twips; a bar still at its starting 612 would make
    // the check above prove nothing.
    EXPECT_NE(width, 612.0);
}

TEST_F(GridOpsTest, ShowpageOfTheLastPageShowsEmptyRecords) {
    fillScore(score, 1000);
    score.fumenno = 913;
    ops.showpage(961);
    EXPECT_EQ(score.fumenno, 913); // the caller moves the origin
    expectRowShows(0, 961, text());
    expectRowShows(1, 977, text());
    // Note 1000 falls in column 8, since 961 + 32 + 7 = 1000; the rest of the row would be 1001 to
    // 1008.
    for (int col = 1; col <= 8; ++col)
        EXPECT_EQ(grid.cell(2, col).song, QString::number(992 + col));
    for (int col = 9; col <= kGridCols; ++col)
        expectEmptyRecord(2, col);
}

TEST_F(GridOpsTest, PageEndingInMidRow) {
    fillScore(score, 20);
    ops.showpage(1);
    for (int col = 1; col <= 4; ++col)
        EXPECT_EQ(grid.cell(1, col).song, QString::number(16 + col));
    for (int col = 5; col <= kGridCols; ++col)
        expectEmptyRecord(1, col);
    for (int col = 1; col <= kGridCols; ++col)
        expectEmptyRecord(2, col);
}

TEST_F(GridOpsTest, ShowpageTakesThePlayedMarksAway) {
    fillScore(score, 100);
    ops.showpage(1);
    // The 20 notes cover row 0 and four cells of row 1. Unlike showrow, showpage removes these
    // marks.
    for (int n = 1; n <= 20; ++n)
        ops.markplayed(n);
    ops.showpage(1);
    for (int row = 0; row < kGridRows; ++row)
        expectRowShows(row, 1 + 16 * row, text());
}

TEST_F(GridOpsTest, ResetcursorGoesBackToTheStart) {
    cursor = GridCursor{2, 1, 9};
    score.fumenno = 49;
    ops.resetcursor();
    EXPECT_EQ(cursor.fillrow, 0);
    EXPECT_EQ(cursor.currow, 0);
    EXPECT_EQ(cursor.curcol, 1);
    EXPECT_EQ(score.fumenno, 1);
}

TEST_F(GridOpsTest, MarkplayedRingThroughALongScore) {
    fillScore(score, 200);
    ops.resetcursor();
    ops.showpage(1);
    struct Step {
        int n;
        int fillrow;
    };
    // note done -> fillrow after it; the filled row then shows n + 16 onwards
    for (const Step& s : {Step{1, 1}, Step{17, 2}, Step{33, 0}, Step{49, 1}, Step{65, 2}}) {
        // Each step plays on from the last: the first is note 1 alone, the second 2 to 17, and so
        // on.
        for (int n = s.n == 1 ? 1 : s.n - 15; n <= s.n; ++n)
            ops.markplayed(n);
        SCOPED_TRACE(::testing::Message() << "after note " << s.n);
        EXPECT_EQ(cursor.fillrow, s.fillrow);
        EXPECT_EQ(cursor.currow, notecell(s.n).row);
        EXPECT_EQ(cursor.curcol, 1);
        // Entering a row fills the next one in the ring: note 33 enters row 2, so row 0 gets 33 +
        // 16 = 49 to 64. The row just left keeps its played notes.
        expectRowShows(s.fillrow, s.n + 16, text());
    }
    // cursor in row 1 at note 65: row 0 keeps 49 to 64 as played, row 2 shows 81 to 96
    for (int n = 66; n <= 70; ++n)
        ops.markplayed(n);
    EXPECT_EQ(cursor.currow, 1);
    EXPECT_EQ(cursor.curcol, 6);
    expectRowPlayed(0, 49);
    expectRowShows(2, 81, text());
    EXPECT_EQ(grid.cell(1, 6).onpuColor, red);
    EXPECT_EQ(grid.cell(1, 7).onpu, score.fumen.at(71).onpu());
}

TEST_F(GridOpsTest, MarkplayedNearTheEndKeepsTheRowItShows) {
    fillScore(score, 40);
    ops.resetcursor();
    ops.showpage(1);
    for (int n = 1; n <= 33; ++n)
        ops.markplayed(n);
    // fillrow still moves on to 0 although the row is not refilled.
    EXPECT_EQ(cursor.fillrow, 0);
    EXPECT_EQ(cursor.currow, 2);
    EXPECT_EQ(cursor.curcol, 1);
    expectRowPlayed(0, 1); // 49 > 40: no refill
    expectRowPlayed(1, 17);
    EXPECT_EQ(grid.cell(2, 2).song, QStringLiteral("34"));
    EXPECT_EQ(grid.cell(2, 2).onpuColor, text());
}

TEST_F(GridOpsTest, PassringMovesTheRingWithoutAMark) {
    fillScore(score, 100);
    score.fumen.set(33, FumenData(" ", "04", " ", " ", "ら"));
    ops.resetcursor();
    ops.showpage(1);
    for (int n = 1; n <= 32; ++n)
        ops.markplayed(n);
    // Note 33 is a rest at the start of row 2, so passing it must refill row 0 just as playing
    // would, but leave the cell unmarked.
    ops.passring(33);
    EXPECT_EQ(cursor.fillrow, 0);
    EXPECT_EQ(cursor.currow, 2);
    EXPECT_EQ(cursor.curcol, 1);
    expectRowShows(0, 49, text()); // the row ahead is ready
    const CellState& rest = grid.cell(2, 1);
    EXPECT_EQ(rest.song, QStringLiteral("ら"));
    EXPECT_EQ(rest.onpu, QStringLiteral(" "));
    EXPECT_EQ(rest.songColor, text());
    EXPECT_EQ(rest.onpuColor, text());

    // a rest inside a row only moves the cursor
    const auto before = snapshot(grid);
    ops.passring(34);
    EXPECT_EQ(cursor.fillrow, 0);
    EXPECT_EQ(cursor.curcol, 2);
    EXPECT_EQ(snapshot(grid), before);
}

// The marker and the wrong marks belong to notes: they stand where their note
// is shown and nowhere else (note 50 is marked while page 1 shows note 2 in
// its ring cell); clearrow takes them off with the note.
TEST_F(GridOpsTest, NoteMarksFollowTheirNotesThroughEveryFill) {
    fillScore(score, 100);
    using Cells = std::vector<GridCell>;
    // The flag is a member pointer, so one walk serves both marks; cells come out row by row, and
    // the expected lists must be in that order.
    const auto cellsWith = [this](bool CellState::*flag) {
        Cells out;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                if (grid.cell(row, col).*flag)
                    out.push_back({row, col});
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        Cells next;
        Cells wrong;
    };
    // The steps share one grid and run in order, each from the state the last one left. After
    // showrow(0, 17) note 20 stands at both (0, 4) and (1, 4), so both cells carry its mark.
    const std::vector<Step> steps = {
        {"page 1 with marks",
         [&] {
             ops.showpage(1);
             ops.marknext(5);
             ops.markwrong(3);
             ops.markwrong(20);
             // A second mark on the same note leaves it marked; it is no toggle.
             ops.markwrong(20);
         },
         {{0, 5}},
         {{0, 3}, {1, 4}}},
        {"the marker moves", [&] { ops.marknext(6); }, {{0, 6}}, {{0, 3}, {1, 4}}},
        {"the next page has none of these notes", [&] { ops.showpage(49); }, {}, {}},
        {"page 1 again shows them", [&] { ops.showpage(1); }, {{0, 6}}, {{0, 3}, {1, 4}}},
        {"showrow puts note 20 into row 0", [&] { ops.showrow(0, 17); }, {}, {{0, 4}, {1, 4}}},
        {"clearrow empties row 1 with its marks", [&] { ops.clearrow(1); }, {}, {{0, 4}}},
        {"the ring refills row 0 with 49 to 64",
         [&] {
             ops.showpage(1);
             ops.markwrong(50);
             ops.resetcursor();
             // Note 33 enters row 2 and refills row 0 with 49 to 64, so the mark of note 50
             // appears at (0, 2) and that of note 3 goes from view.
             for (int n = 1; n <= 33; ++n)
                 ops.markplayed(n);
             ops.marknext(34);
         },
         {{2, 2}},
         {{0, 2}, {1, 4}}},
        {"the marker goes", [&] { ops.marknext(0); }, {}, {{0, 2}, {1, 4}}},
        {"clearwrong takes all wrong marks", [&] { ops.clearwrong(); }, {}, {}},
        {"and they stay gone",
         [&] {
             // Both pages are shown again because notes 3 and 20 are on the first and 50 on the
             // second; a mark still kept by note number would come back here.
             ops.showpage(1);
             ops.showpage(49);
         },
         {},
         {}},
        {"out of range does nothing",
         [&] {
             ops.markwrong(0);
             ops.markwrong(5000);
             // Zero takes the marker away, and a negative number sets none, so nextnote still
             // gives 0 at the end.
             ops.marknext(-3);
             ops.showpage(1);
         },
         {},
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(cellsWith(&CellState::next), s.next);
        EXPECT_EQ(cellsWith(&CellState::wrong), s.wrong);
    }
    EXPECT_FALSE(ops.iswrong(3));
    EXPECT_EQ(ops.nextnote(), 0);
}

// The marks change no text, colour, bar or selection.
TEST_F(GridOpsTest, NoteMarksLeaveTheOtherStatesAlone) {
    fillScore(score, 40);
    ops.showpage(1);
    ops.markplayed(1);
    ops.markselect(0, 2);
    const auto before = snapshot(grid);
    // Note 1 is played and note 2 selected, so the new marks fall on cells that already have a
    // state.
    ops.marknext(2);
    ops.markwrong(1);
    ops.markwrong(2);
    auto after = snapshot(grid);
    for (CellState& c : after)
        c.next = c.wrong = false;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(grid.cell(0, 2).next && grid.cell(0, 2).wrong && grid.cell(0, 1).wrong);
    EXPECT_EQ(grid.cell(0, 1).onpuColor, red); // still played
}

} // namespace
} // namespace kelvitan
