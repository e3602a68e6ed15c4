#pragma once

#include <QString>
#include <array>

#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/notegrid.h"

namespace kelvitan::testing {

// A score whose note k carries the lyric "k" so that a cell tells which note
// it shows; pitches and lengths cycle through the keys and the six codes.
inline void fillScore(Score& score, int count) {
    static const QString keys = QStringLiteral("1234567890QWERTYUIOPASDFGHJKLZXCVBNM");
    static const char* const codes[] = {"01", "02", "04", "08", "16", "32"};
    for (int k = 1; k <= count; ++k)
        score.fumen.set(k, FumenData(keys.mid(k % 36, 1), QString::fromLatin1(codes[k % 6]),
                                     QStringLiteral(" "), QStringLiteral(" "), QString::number(k)));
    score.onpusu = count;
}

using GridSnapshot = std::array<CellState, kPageNotes>;

inline GridSnapshot snapshot(const NoteGrid& grid) {
    GridSnapshot s;
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 1; col <= kGridCols; ++col)
            s[row * kGridCols + col - 1] = grid.cell(row, col);
    return s;
}

struct GridFixture {
    NoteGrid grid;
    Score score;
    GridCursor cursor;
    GridOps ops{grid, score, cursor};
};

} // namespace kelvitan::testing
