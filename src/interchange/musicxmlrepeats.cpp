/*
 * Turns the marks written on each measure into the order in which the measures are played, then
 * into tick stretches along a playing timeline. Marks from several parts are first merged into one
 * MeasureMarks per measure. playOrder works in two steps: it settles which passes each ending
 * belongs to, then walks the measures with a small state (section start, pass, jump flags) until
 * the end, a Fine or the size limit. playedStretches takes the resulting indexes and lays the
 * measures end to end.
 */
#include "interchange/musicxmlrepeats.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>

namespace kelvitan {

namespace {

// Flag and name are taken together, so a name never ends up beside another part's mark. The first
// part that has the mark wins, even if its name is empty.
void takeName(bool& flag, QString& name, bool otherFlag, const QString& otherName) {
    if (otherFlag && !flag) {
        flag = true;
        name = otherName;
    }
}

// "1, 3-4" gives 1, 3, 4. Pieces that are not numbers, start below 1, run backwards or span more
// than 100 are dropped, so the result can be empty.
std::vector<int> endingNumbers(const QString& text) {
    std::vector<int> out;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        // "1-3" is the first three passes
        const QStringList range = part.split(u'-');
        bool okFrom = false, okTo = false;
        const int from = range.value(0).toInt(&okFrom);
        const int to = range.size() == 2 ? range[1].toInt(&okTo) : from;
        if (!okFrom || (range.size() == 2 && !okTo) || from < 1 || to < from || to - from > 100)
            continue;
        for (int n = from; n <= to; ++n)
            out.push_back(n);
    }
    return out;
}

// Where a jump named `name` lands: the mark of that name, else the one nearest before
// `from` (for a coda: after it), else any.
std::size_t jumpTarget(const std::vector<MeasureMarks>& m, std::size_t from, const QString& name,
                       bool MeasureMarks::*flag, QString MeasureMarks::*markName, bool after) {
    const std::size_t none = m.size();
    std::size_t named = none, near = none, any = none;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (!(m[i].*flag))
            continue;
        if (named == none && !name.isEmpty() && m[i].*markName == name)
            named = i;
        if (any == none)
            any = i;
        // Looking forward, the first hit is kept; looking back, each later hit replaces the
        // earlier one, which leaves the closest at or before `from`. With no mark at all the
        // result is m.size(), which callers must test.
        if (after ? (i > from && near == none) : i <= from)
            near = i;
    }
    return named != none ? named : near != none ? near : any;
}

} // namespace

void MeasureMarks::merge(const MeasureMarks& o) {
    forwardRepeat = forwardRepeat || o.forwardRepeat;
    backwardRepeat = std::max(backwardRepeat, o.backwardRepeat);
    if (endingStart.isEmpty())
        endingStart = o.endingStart;
    endingStop = endingStop || o.endingStop;
    takeName(segno, segnoName, o.segno, o.segnoName);
    takeName(coda, codaName, o.coda, o.codaName);
    takeName(dalsegno, dalsegnoName, o.dalsegno, o.dalsegnoName);
    takeName(tocoda, tocodaName, o.tocoda, o.tocodaName);
    dacapo = dacapo || o.dacapo;
    fine = fine || o.fine;
}

// Names are not tested: without its flag a name has no effect.
bool MeasureMarks::empty() const {
    return !forwardRepeat && backwardRepeat == 0 && endingStart.isEmpty() && !endingStop &&
           !segno && !coda && !dacapo && !dalsegno && !tocoda && !fine;
}

PlayOrder playOrder(const std::vector<MeasureMarks>& m) {
    PlayOrder out;
    const std::size_t n = m.size();
    // The passes each measure's ending is taken on, and whether it is the last ending of
    // its group (the one played after a jump back).
    std::vector<std::vector<int>> ending(n);
    std::vector<bool> lastEnding(n, false);
    {
        std::vector<int> open;
        std::size_t groupStart = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!m[i].endingStart.isEmpty()) {
                open = endingNumbers(m[i].endingStart);
                // An ending without a usable number counts as the first, since an empty list would
                // mean "no ending" and be played on every pass.
                if (open.empty())
                    open = {1};
                groupStart = i;
            }
            ending[i] = open;
            // An ending without a stop runs on until the next ending starts or the piece ends.
            const bool closes = m[i].endingStop || (i + 1 < n && !m[i + 1].endingStart.isEmpty());
            if (!open.empty() && (closes || i + 1 == n)) {
                // With endings "1" and "2" side by side, the first is followed by another start
                // and so is not last; the second is.
                const bool another = i + 1 < n && !m[i + 1].endingStart.isEmpty();
                for (std::size_t k = groupStart; k <= i; ++k)
                    lastEnding[k] = !another;
                open.clear();
            }
        }
    }

    std::map<std::size_t, int> taken; // repeats taken so far at each closing measure
    std::size_t sectionStart = 0;
    int pass = 1;
    bool jumped = false, codaTaken = false, viaRepeat = false;
    std::size_t i = 0;
    while (i < n) {
        if (out.measures.size() >= kMaxPlayedMeasures) {
            out.ok = false;
            out.error = QStringLiteral("くり返しをたどると曲が終わりません（%1小節を超えます）。")
                            .arg(kMaxPlayedMeasures);
            out.measures.clear();
            return out;
        }
        const MeasureMarks& here = m[i];
        if (here.forwardRepeat) {
            sectionStart = i;
            // Arriving from the repeat's own jump back must keep the raised pass, or the first
            // ending would be taken again.
            if (!viaRepeat)
                pass = 1;
        }
        viaRepeat = false;
        if (!ending[i].empty()) {
            const bool play =
                jumped ? lastEnding[i]
                       : std::find(ending[i].begin(), ending[i].end(), pass) != ending[i].end();
            if (!play) {
                ++i;
                continue;
            }
        }
        out.measures.push_back(i);
        if (jumped && here.fine)
            break;
        if (jumped && here.tocoda && !codaTaken) {
            const std::size_t to = jumpTarget(m, i, here.tocodaName, &MeasureMarks::coda,
                                              &MeasureMarks::codaName, true);
            if (to < n && to > i) {
                codaTaken = true;
                i = to;
                continue;
            }
        }
        // With measure 1 as ending "1" repeating twice and measure 2 as ending "2", the walk from
        // 0 gives 0, 1, 0, 2: the jump back raises pass to 2, which skips measure 1.
        if (here.backwardRepeat > 0 && !jumped) {
            int& count = taken[i];
            if (count + 1 < here.backwardRepeat) {
                ++count;
                ++pass;
                viaRepeat = true;
                i = sectionStart;
                continue;
            }
            // Cleared so that an enclosing repeat can play this one in full again.
            count = 0;
            pass = 1;
            sectionStart = i + 1;
        }
        // Tested after the repeat, so a jump in the same measure waits until the repeat is used
        // up.
        if (!jumped && (here.dacapo || here.dalsegno)) {
            const std::size_t to = here.dacapo
                                       ? 0
                                       : jumpTarget(m, i, here.dalsegnoName, &MeasureMarks::segno,
                                                    &MeasureMarks::segnoName, false);
            if (to < n) {
                jumped = true;
                pass = 1;
                i = to;
                continue;
            }
        }
        ++i;
    }
    out.reordered = out.measures.size() != n;
    for (std::size_t k = 0; k < out.measures.size() && !out.reordered; ++k)
        out.reordered = out.measures[k] != k;
    return out;
}

std::vector<Stretch> playedStretches(const std::vector<MeasureSpan>& measures,
                                     const std::vector<std::size_t>& order) {
    std::vector<Stretch> out;
    std::vector<int> played(measures.size(), 0);
    long long at = 0;
    for (const std::size_t i : order) {
        if (i >= measures.size())
            continue;
        const MeasureSpan& m = measures[i];
        // A span that ends before it starts counts as empty, so `at` never runs backwards.
        const long long length = std::max(0LL, m.end - m.start);
        out.push_back({m.start, m.start + length, at, ++played[i]});
        at += length;
    }
    return out;
}

} // namespace kelvitan
