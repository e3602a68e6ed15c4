/*
 * Maps note numbers to grid cells, note lengths to bar widths, and cells to label rectangles and
 * back. Rows count from 0 but columns from 1, so column arithmetic subtracts one first.
 */
#include "gridmath.h"

#include "score/fumendata.h"

namespace kelvitan {

GridCell notecell(int n) {
    if (n < 1)
        n = 1;
    // Note 17 gives 16 / 16 = row 1, column 1; note 49 wraps back to row 0, column 1.
    return {((n - 1) % kPageNotes) / kGridCols, ((n - 1) % kGridCols) + 1};
}

double barWidthTwips(const QString& longcode) {
    int n = lengthNumber(longcode);
    if (n <= 0)
        n = 4;
    // A length of 8 gives 615 / 4 = 153.75 twips.
    return 615.0 / (static_cast<double>(n) / 2.0);
}

QRectF labelRectTwips(GridLabel label, int row, int col, double barTwips) {
    if (!validCell(row, col))
        return {};
    const double left = kLabelLeft + kColumnStep * (col - 1);
    switch (label) {
    case GridLabel::Song:
        return {left, kSongTop[row], kLabelWidth, kLabelHeight};
    case GridLabel::Onpu:
        return {left, kOnpuTop[row], kLabelWidth, kLabelHeight};
    case GridLabel::Bar:
        return {left, kBarTop[row], barTwips, kLabelHeight};
    }
    return {};
}

std::optional<GridCell> noteLabelAt(double xTwips, double yTwips) {
    for (int row = 0; row < kGridRows; ++row) {
        if (yTwips < kOnpuTop[row] || yTwips >= kOnpuTop[row] + kLabelHeight)
            continue;
        // At x = 725 both column 1 (120 to 732) and column 2 (from 720) match; searching from the
        // right returns 2.
        for (int col = kGridCols; col >= 1; --col) {
            const double left = kLabelLeft + kColumnStep * (col - 1);
            if (xTwips >= left && xTwips < left + kLabelWidth)
                return GridCell{row, col};
        }
    }
    return std::nullopt;
}

} // namespace kelvitan
