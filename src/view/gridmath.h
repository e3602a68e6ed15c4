#pragma once

#include <QString>

namespace kelvitan {

constexpr int kGridRows = 3;
constexpr int kGridCols = 16;
constexpr int kPageNotes = 48;
constexpr double kTwipsPerPixel = 15.0;

struct GridCell {
    int row = 0; // 0 to 2
    int col = 1; // 1 to 16
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The fixed ring cell of note n (n >= 1) during a performance.
GridCell notecell(int n);

// The note a cell shows in page view, from page origin p.
constexpr int pageIndex(int origin, int row, int col) { return origin + 16 * row + (col - 1); }

// Width of a length bar: 615 / (n / 2) twips. A code that spells no number
// above 0 is drawn as a quarter note, as the editor reads it.
double barWidthTwips(const QString& longcode);

} // namespace kelvitan
