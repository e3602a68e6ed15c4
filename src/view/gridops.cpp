/*
 * Turns score records into the cell states that the grid paints, and keeps the marks that belong
 * to notes rather than to cells. A fill copies a note's texts and bar width into a cell, stores
 * its index there and looks up its marks by that index. The marking calls work the other way: they
 * record the mark, then change the cells whose stored index matches. During a performance,
 * markplayed and passring set the cursor from the note number and let advancering refill the row
 * ahead.
 */
#include "gridops.h"

#include "notegrid.h"
#include "score/fumendata.h"

#include <algorithm>

namespace kelvitan {

// The apply helpers change the cells without repainting, so that one operation
// built of several steps repaints once.

void GridOps::applyShow(int row, int start) {
    if (row < 0 || row >= kGridRows)
        return;
    for (int col = 1; col <= kGridCols; ++col) {
        const FumenData& note = score_.fumen.at(start + col - 1);
        CellState& c = grid_.cell(row, col);
        c.song = note.song();
        c.onpu = note.onpu();
        c.barTwips = static_cast<float>(barWidthTwips(note.longcode()));
        applyNoteMarks(row, col, start + col - 1);
    }
}

// Sets each mark from the index n alone, so a refilled cell drops the marks of the note it showed
// before.
void GridOps::applyNoteMarks(int row, int col, int n) {
    CellState& c = grid_.cell(row, col);
    c.note = n;
    c.next = n > 0 && n == next_;
    c.wrong = iswrong(n);
    // An empty record or an index past its end counts as no tick.
    const bool ticked = n > 0 && static_cast<std::size_t>(n) < ticks_.size();
    c.tick = ticked ? ticks_[static_cast<std::size_t>(n)].grade : TickGrade::None;
    c.tickAt = ticked ? ticks_[static_cast<std::size_t>(n)].at : 0.0;
    c.passage = n > 0 && n >= passageFirst_ && n <= passageLast_;
}

// Leaves selected and barTwips alone, so a bar keeps its width until the next fill. The old tickAt
// stays too, but is not painted while tick is None.
void GridOps::applyClear(int row) {
    if (row < 0 || row >= kGridRows)
        return;
    for (int col = 1; col <= kGridCols; ++col) {
        CellState& c = grid_.cell(row, col);
        c.song.clear();
        c.onpu.clear();
        c.bar.clear();
    }
    const QColor text = grid_.buttonTextColor();
    for (int col = 1; col <= kGridCols; ++col) {
        CellState& c = grid_.cell(row, col);
        c.songColor = text;
        c.onpuColor = text;
        c.note = 0; // an empty cell shows no note to carry the marks
        c.next = false;
        c.wrong = false;
        c.tick = TickGrade::None;
        c.passage = false;
    }
}

void GridOps::applyMark(int row, int col) {
    if (!validCell(row, col))
        return;
    CellState& c = grid_.cell(row, col);
    c.songColor = NoteGrid::kMarkRed;
    c.onpuColor = NoteGrid::kMarkRed;
    // NoteGrid::pitchText returns an empty text as it is, so a played note stays blank even when a
    // pitch label function is set.
    c.onpu.clear();
}

void GridOps::showrow(int row, int start) {
    applyShow(row, start);
    grid_.updateRow(row);
}

void GridOps::clearrow(int row) {
    applyClear(row);
    grid_.updateRow(row);
}

void GridOps::markcursor(int row, int col) {
    applyMark(row, col);
    grid_.updateCell(row, col);
}

void GridOps::clearselect() {
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            grid_.cell(row, col).selected = false;
    grid_.update();
}

void GridOps::markselect(int row, int col) {
    if (!validCell(row, col))
        return;
    grid_.cell(row, col).selected = true;
    grid_.updateCell(row, col);
}

void GridOps::showpage(int origin) {
    // applyShow does not touch the text colours, so this clear is what takes the red of played
    // notes off the new page.
    for (int row = 0; row < kGridRows; ++row)
        applyClear(row);
    for (int row = 0; row < kGridRows; ++row)
        applyShow(row, origin + kGridCols * row);
    grid_.update();
}

void GridOps::resetcursor() {
    cursor_ = GridCursor{};
    score_.fumenno = 1;
}

// Reads curcol, so the caller must have moved the cursor to note n first.
void GridOps::advancering(int n) {
    if (cursor_.curcol != 1)
        return;
    // Starting from fillrow 0, note 1 refills row 1 with notes 17 to 32, note 17 refills row 2
    // with 33 to 48, and note 33 refills row 0 with 49 to 64. The row number advances even when
    // nothing is refilled.
    cursor_.fillrow = (cursor_.fillrow + 1) % kGridRows;
    // Past the end of the score the row keeps the notes just played, marks and all.
    if (n + kGridCols <= score_.onpusu) {
        applyClear(cursor_.fillrow);
        applyShow(cursor_.fillrow, n + kGridCols);
        grid_.updateRow(cursor_.fillrow);
    }
}

void GridOps::markplayed(int n) {
    const GridCell at = notecell(n);
    cursor_.currow = at.row;
    cursor_.curcol = at.col;
    applyMark(at.row, at.col);
    grid_.updateCell(at.row, at.col);
    advancering(n);
}

void GridOps::passring(int n) {
    const GridCell at = notecell(n);
    cursor_.currow = at.row;
    cursor_.curcol = at.col;
    advancering(n);
}

bool GridOps::iswrong(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < wrong_.size() && wrong_[n];
}

void GridOps::marknext(int n) {
    // An index out of range takes the marker away, just as 0 does.
    if (n < 1 || !Fumen::inRange(n))
        n = 0;
    if (n == next_)
        return;
    const int was = next_;
    next_ = n;
    // On a first call was is 0, which forCellsOf ignores.
    forCellsOf(was, [](CellState& c) { c.next = false; });
    forCellsOf(n, [](CellState& c) { c.next = true; });
}

void GridOps::markpassage(int first, int last) {
    if (first < 1 || last < first) {
        // An invalid range is stored as 0 to -1, which matches no note, so the loop below removes
        // the tint from every cell.
        first = 0;
        last = -1;
    }
    passageFirst_ = first;
    passageLast_ = last;
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col) {
            CellState& c = grid_.cell(row, col);
            c.passage = c.note > 0 && c.note >= first && c.note <= last;
        }
    grid_.update();
}

void GridOps::markwrong(int n) {
    if (n < 1 || !Fumen::inRange(n))
        return;
    // Allocated at the first mark; the extra element lets the note index serve directly as the
    // subscript.
    if (wrong_.empty())
        wrong_.resize(kFumenLast + 1, false);
    wrong_[n] = true;
    forCellsOf(n, [](CellState& c) { c.wrong = true; });
}

void GridOps::clearwrong() {
    wrong_.clear();
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            grid_.cell(row, col).wrong = false;
    grid_.update();
}

void GridOps::marktick(int n, double at, TickGrade grade) {
    if (n < 1 || !Fumen::inRange(n))
        return;
    if (ticks_.empty())
        ticks_.resize(kFumenLast + 1);
    // paintEvent shifts the stroke from the label's centre by this fraction of its reach, so the
    // limit keeps it inside the label: 1.7 is stored as 1.
    at = std::clamp(at, -1.0, 1.0);
    ticks_[static_cast<std::size_t>(n)] = {grade, at};
    forCellsOf(n, [grade, at](CellState& c) {
        c.tick = grade;
        c.tickAt = at;
    });
}

void GridOps::cleartick() {
    // With no tick recorded there is nothing to remove, and the full repaint is saved.
    if (ticks_.empty())
        return;
    ticks_.clear();
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            grid_.cell(row, col).tick = TickGrade::None;
    grid_.update();
}

void GridOps::forCellsOf(int n, const std::function<void(CellState&)>& change) {
    // Emptied cells carry index 0, so without this check a call for note 0 would change all of
    // them.
    if (n < 1)
        return;
    // Only the cells that show note n now; the next fills read the record.
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            if (grid_.cell(row, col).note == n) {
                change(grid_.cell(row, col));
                grid_.updateCell(row, col);
            }
}

} // namespace kelvitan
