/*
 * Matches keys to due notes by pitch and time. Judge works out a window for each note once, when
 * it is built, and then tests every key against the notes still open. The outcomes are gathered in
 * a Tally, which summary turns into the text for the player. Offsets are signed throughout:
 * negative is early, positive late.
 */
#include "timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvitan::timing {

namespace {
Micros absolute(Micros d) {
    return d < Micros::zero() ? -d : d;
}
} // namespace

// Takes the smallest of the limits. A note of 500 ms with sounding neighbours 200 ms before and
// 500 ms after gets min(120, 250, 100, 250) = 100 ms. Rests are skipped, so the gap reaches across
// them to the next sounding note.
Micros windowOf(const std::vector<DueNote>& notes, std::size_t i) {
    const DueNote& n = notes.at(i);
    Micros w = std::min(kWindow, n.length / 2);
    for (std::size_t j = i; j-- > 0;) {
        if (!notes[j].rest()) {
            w = std::min(w, std::chrono::duration_cast<Micros>(n.due - notes[j].due) / 2);
            break;
        }
    }
    for (std::size_t j = i + 1; j < notes.size(); ++j) {
        if (!notes[j].rest()) {
            w = std::min(w, std::chrono::duration_cast<Micros>(notes[j].due - n.due) / 2);
            break;
        }
    }
    // Due times out of order would give a negative gap; the window is then zero and holds only a
    // key exactly on time.
    return std::max(w, Micros::zero());
}

// Both limits are inclusive: 30 ms is Perfect, 60 ms is Good. The caller has already checked the
// window, so whatever is larger is Close.
Grade gradeOf(Micros offset) {
    const Micros a = absolute(offset);
    if (a <= kPerfect)
        return Grade::Perfect;
    if (a <= kGood)
        return Grade::Good;
    return Grade::Close;
}

// hit_ and closed_ take their size from notes_, not from the moved parameter, so notes_ must stay
// declared before them.
Judge::Judge(std::vector<DueNote> notes)
    : notes_(std::move(notes)), hit_(notes_.size()), closed_(notes_.size(), false) {
    windows_.reserve(notes_.size());
    for (std::size_t i = 0; i < notes_.size(); ++i)
        windows_.push_back(windowOf(notes_, i));
}

int Judge::nearest(TimePoint t) const {
    int best = -1;
    bool bestSounds = false;
    Micros bestGap = Micros::max();
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        const Micros gap = absolute(std::chrono::duration_cast<Micros>(t - notes_[i].due));
        const bool sounds = !notes_[i].rest();
        // A sounding note beats a rest at any distance; between equals the smaller gap wins, and a
        // tie keeps the earlier note.
        if (best < 0 || (sounds && !bestSounds) || (sounds == bestSounds && gap < bestGap)) {
            best = static_cast<int>(i);
            bestGap = gap;
            bestSounds = sounds;
        }
    }
    return best;
}

Verdict Judge::press(const KeyPress& key) {
    Verdict v;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        const DueNote& n = notes_[i];
        // A note takes one key only, so a second press of the same pitch in its window ends up as
        // an extra.
        if (n.rest() || n.keyIndex != key.keyIndex || hit_[i] || closed_[i])
            continue;
        const auto offset = std::chrono::duration_cast<Micros>(key.at - n.due);
        // Windows of one pitch never overlap, so the first that holds it is the nearest.
        if (absolute(offset) <= windows_[i]) {
            hit_[i] = offset;
            v.counted = true;
            v.index = n.index;
            v.offset = offset;
            v.grade = gradeOf(offset);
            return v;
        }
    }
    const int j = nearest(key.at);
    v.index = j >= 0 ? notes_[static_cast<std::size_t>(j)].index : 0;
    return v;
}

void Tally::add(const NoteTiming& n) {
    switch (n.grade) {
    case Grade::Perfect:
        ++perfect;
        break;
    case Grade::Good:
        ++good;
        break;
    case Grade::Close:
        ++close;
        break;
    case Grade::Missed:
        ++missed;
        break;
    }
    notes.push_back(n);
}

// No window is closed here, so a key's own time stamp alone decides. The notes are added after all
// the keys and so stand in score order.
Tally judgeAll(const std::vector<DueNote>& notes, const std::vector<KeyPress>& keys) {
    Judge judge(notes);
    Tally tally;
    for (const KeyPress& k : keys) {
        if (!judge.press(k).counted)
            ++tally.extra;
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].rest())
            continue;
        const auto offset = judge.offset(i);
        tally.add({notes[i].index, offset ? gradeOf(*offset) : Grade::Missed,
                   offset.value_or(Micros::zero()), judge.window(i)});
    }
    return tally;
}

QString summary(const Tally& t) {
    QString text =
        QStringLiteral("タイミング: ぴったり %1、よい %2、おしい %3、逃した音 %4、余分な音 %5")
            .arg(t.perfect)
            .arg(t.good)
            .arg(t.close)
            .arg(t.missed)
            .arg(t.extra);
    double sum = 0.0;
    int n = 0;
    for (const NoteTiming& note : t.notes) {
        if (note.grade == Grade::Missed)
            continue;
        sum += static_cast<double>(note.offset.count()) / 1000.0;
        ++n;
    }
    // Without a counted note there is no mean to divide for.
    if (n == 0)
        return text;
    const double mean = sum / n;
    double squares = 0.0;
    for (const NoteTiming& note : t.notes) {
        if (note.grade == Grade::Missed)
            continue;
        const double d = static_cast<double>(note.offset.count()) / 1000.0 - mean;
        squares += d * d;
    }
    // Divided by n, not n - 1: offsets of 10 and 30 ms give a mean of 20 and a spread of 10.
    const long spread = std::lround(std::sqrt(squares / n));
    const long average = std::lround(mean);
    // The word follows the rounded mean, so -0.4 ms reads as 0 ms 遅れ.
    const QString way = average < 0 ? QStringLiteral("早め") : QStringLiteral("遅れ");
    text += QStringLiteral("\n平均 %1 ms %2、ばらつき %3 ms")
                .arg(std::labs(average))
                .arg(way)
                .arg(spread);
    return text;
}

} // namespace kelvitan::timing
