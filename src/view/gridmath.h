#pragma once

#include <QRectF>
#include <QString>
#include <optional>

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
constexpr int pageIndex(int origin, int row, int col) {
    return origin + 16 * row + (col - 1);
}

// Width of a length bar: 615 / (n / 2) twips. A code that spells no number
// above 0 is drawn as a quarter note, as the editor reads it.
double barWidthTwips(const QString& longcode);

// Window geometry of the grid labels, in twips from the top left corner of the
// client area. Columns stand 600 apart while labels are 612 wide, so
// neighbours overlap by 12.
constexpr double kLabelLeft = 120.0;
constexpr double kColumnStep = 600.0;
constexpr double kLabelWidth = 612.0;
constexpr double kLabelHeight = 372.0;
constexpr double kSongTop[kGridRows] = {600.0, 2160.0, 3840.0};
constexpr double kOnpuTop[kGridRows] = {960.0, 2520.0, 4200.0};
constexpr double kBarTop[kGridRows] = {1320.0, 2880.0, 4560.0};

// Where the one grid widget stands in the client area: from the top of row
// 0's lyrics down to the bottom of row 2's bars, over the full client width.
constexpr double kGridLeftTwips = 0.0;
constexpr double kGridTopTwips = 600.0;
constexpr double kGridWidthTwips = 9795.0;
constexpr double kGridHeightTwips = 4560.0 + 372.0 - 600.0;

enum class GridLabel { Song, Onpu, Bar };

constexpr bool validCell(int row, int col) {
    return row >= 0 && row < kGridRows && col >= 1 && col <= kGridCols;
}

// The rectangle of one label in window twips. A bar keeps its left edge and
// takes the given width; the other labels are always 612 wide.
QRectF labelRectTwips(GridLabel label, int row, int col, double barTwips = kLabelWidth);

// The note label under a point in window twips. Where two neighbours overlap,
// the later column wins, as it is the one drawn on top.
std::optional<GridCell> noteLabelAt(double xTwips, double yTwips);

} // namespace kelvitan
