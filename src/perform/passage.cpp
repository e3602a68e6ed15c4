/*
 * Plain arithmetic on note numbers counted from 1, with no state between calls: a passage is built
 * from two ends, carried through an edit, or a start note turned into its page and ring cell.
 */
#include "passage.h"

#include "view/gridmath.h"

#include <algorithm>

namespace kelvitan {

std::optional<Passage> choosePassage(int selected, int clicked, int onpusu) {
    if (clicked < 1 || onpusu < 1)
        return std::nullopt;
    if (selected < 1)
        selected = clicked;
    Passage p{std::min(selected, clicked), std::max(selected, clicked)};
    if (p.first > onpusu)
        return std::nullopt;
    p.last = std::min(p.last, onpusu);
    return p;
}

std::optional<Passage> passageAfterEdit(Passage p, EditKind kind, int n) {
    if (kind == EditKind::Replace || n > p.last)
        return p;
    if (n < p.first)
        return std::nullopt;
    if (kind == EditKind::Insert) {
        // An insert at p.first counts as inside: 5-20 becomes 5-21.
        ++p.last;
        return p;
    }
    if (p.first == p.last)
        return std::nullopt;
    --p.last;
    return p;
}

RingStart ringStart(int n) {
    n = std::max(n, 1);
    RingStart r;
    r.origin = 1 + kPageNotes * ((n - 1) / kPageNotes);
    const GridCell at = notecell(n);
    r.row = at.row;
    r.col = at.col;
    r.fillrow = at.row;
    // A note in column 3 has two before it on its row, giving n - 2.
    r.rowStart = n - (at.col - 1);
    r.refillAhead = at.col != 1;
    return r;
}

} // namespace kelvitan
