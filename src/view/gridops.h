#pragma once

#include "gridmath.h"
#include "notegrid.h"

#include <functional>
#include <vector>

namespace kelvitan {

struct Score;

// The ring cursor of the performances.
struct GridCursor {
    int fillrow = 0; // the row the ring filled last
    int currow = 0;  // the ring cell of the note marked last
    int curcol = 1;
};

// The grid's operations over the score: every fill reads the score afresh.
// Each operation repaints the grid when it returns.
class GridOps {
  public:
    GridOps(NoteGrid& grid, Score& score, GridCursor& cursor)
        : grid_(grid), score_(score), cursor_(cursor) {}

    // Fills the row with notes start .. start + 15; keeps colours and marks.
    void showrow(int row, int start);
    // Empties the row's texts and resets its text colours; bars and marks stay.
    void clearrow(int row);
    // The played mark; columns outside 1 to 16 do nothing.
    void markcursor(int row, int col);
    // Removes the selection mark from all 48 note labels.
    void clearselect();
    // Sets the selection mark on one note label; other cells keep theirs.
    void markselect(int row, int col);
    // Clears all three rows, then fills them from origin; fumenno stays.
    void showpage(int origin);
    // Cursor to its start and fumenno to 1.
    void resetcursor();
    // The display step when note n is done: mark its ring cell and, when it
    // opens a row, refill the row ahead.
    void markplayed(int n);
    // For a note the practice passes over without marking (a rest): the ring
    // moves on exactly as markplayed would, but the cell keeps no played mark.
    void passring(int n);

    // Marks that stay with a note wherever a fill puts it (showrow, showpage,
    // the ring): set on the cells that show the note now and on every later fill.
    // The marker on note n, the note to play now; 0 takes it away.
    void marknext(int n);
    // A wrong key fell on note n.
    void markwrong(int n);
    // Takes every wrong mark away.
    void clearwrong();
    // Where the key of note n came in a timed run; see CellState.
    void marktick(int n, double at, TickGrade grade);
    // Takes every tick away.
    void cleartick();
    // The passage tint on notes first to last; first 0 takes it away.
    void markpassage(int first, int last);
    int nextnote() const { return next_; }
    bool iswrong(int n) const;

    NoteGrid& grid() { return grid_; }
    GridCursor& cursor() { return cursor_; }

  private:
    void applyClear(int row);
    void applyShow(int row, int start);
    void applyMark(int row, int col);
    void advancering(int n);
    void applyNoteMarks(int row, int col, int n);
    void forCellsOf(int n, const std::function<void(CellState&)>& change);

    NoteGrid& grid_;
    Score& score_;
    GridCursor& cursor_;
    int next_ = 0;
    int passageFirst_ = 0;
    int passageLast_ = -1;
    std::vector<bool> wrong_;
    struct Tick {
        TickGrade grade = TickGrade::None;
        double at = 0.0;
    };
    std::vector<Tick> ticks_;
};

} // namespace kelvitan
