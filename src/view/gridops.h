#pragma once

#include "gridmath.h"

namespace kelvitan {

class NoteGrid;
struct Score;

// The ring cursor of the performances.
struct GridCursor {
    int fillrow = 0;
    int currow = 0;
    int curcol = 1;
};

// The grid's operations over the score: every fill reads the score afresh.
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
    // Sets the selection mark on one note label.
    void markselect(int row, int col);
    void showpage(int origin);
    void resetcursor();
    void markplayed(int n);

    NoteGrid& grid() { return grid_; }
    GridCursor& cursor() { return cursor_; }

  private:
    NoteGrid& grid_;
    Score& score_;
    GridCursor& cursor_;
};

} // namespace kelvitan
