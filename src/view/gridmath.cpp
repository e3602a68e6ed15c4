#include "gridmath.h"

#include "score/fumendata.h"

namespace kelvitan {

GridCell notecell(int n) {
    if (n < 1)
        n = 1;
    return {((n - 1) % kPageNotes) / kGridCols, ((n - 1) % kGridCols) + 1};
}

double barWidthTwips(const QString& longcode) {
    int n = lengthNumber(longcode);
    if (n <= 0)
        n = 4;
    return 615.0 / (static_cast<double>(n) / 2.0);
}

} // namespace kelvitan
