#pragma once

#include "score/fumendata.h"
#include "view/gridmath.h"
#include "view/gridops.h"
#include "view/notegrid.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <ostream>

namespace kelvitan::testing {

// A message as it went out, with its millisecond on the test's clock.
struct Msg {
    std::uint32_t message;
    std::int64_t atMs;
    friend bool operator==(const Msg&, const Msg&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Msg& m) {
        return os << std::hex << "0x" << m.message << std::dec << "@" << m.atMs;
    }
};

// A packed short message from its bytes.
constexpr std::uint32_t msg(int status, int d1, int d2 = 0) {
    return std::uint32_t(status) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16;
}

// Note k of the score gets pitch pitches[k - 1] (a blank is a rest) and the
// lyric "k", so a cell tells which note it shows.
inline void setScore(Score& score, const QString& pitches, const QString& longcode = "04",
                     const QString& futen = " ") {
    score.fumen.reset();
    for (int k = 1; k <= pitches.size(); ++k)
        score.fumen.set(k,
                        FumenData(pitches.mid(k - 1, 1), longcode, futen, " ", QString::number(k)));
    score.onpusu = static_cast<int>(pitches.size());
}

// The window's parts the performances work on, with the grid as a real widget.
struct PerformFixture {
    QWidget window;
    NoteGrid* grid = new NoteGrid(&window);
    Score score;
    GridCursor cursor;
    GridOps ops{*grid, score, cursor};

    const CellState& cellOf(int n) const {
        const GridCell at = notecell(n);
        return grid->cell(at.row, at.col);
    }
    bool marked(int n) const { return cellOf(n).onpuColor == NoteGrid::kMarkRed; }
    // The number of the note a cell shows (its lyric), 0 for an empty record.
    int shownAt(int row, int col) const { return grid->cell(row, col).song.toInt(); }
    // Page 1 as a fresh showpage leaves it: notes 1 to 48, nothing marked.
    bool showsCleanPage1() const {
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col) {
                const int n = pageIndex(1, row, col);
                const CellState& c = grid->cell(row, col);
                if (c.onpuColor == NoteGrid::kMarkRed || c.onpu != score.fumen.at(n).onpu() ||
                    c.song != score.fumen.at(n).song())
                    return false;
            }
        return true;
    }
};

} // namespace kelvitan::testing
