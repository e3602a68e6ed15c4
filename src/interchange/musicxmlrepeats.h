#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace kelvitan {

// What one measure of a score says about the order in which the measures are played:
// repeat signs and endings from its bar lines, jumps and their targets from <sound>.
struct MeasureMarks {
    bool forwardRepeat = false;
    int backwardRepeat = 0;  // a repeat closes here: how often its section is played; 0 none
    QString endingStart;     // an ending starts here: its numbers ("1", "1, 2")
    bool endingStop = false; // an ending closes here (stop or discontinue)
    bool segno = false;
    QString segnoName;
    bool coda = false;
    QString codaName;
    bool dacapo = false;
    bool dalsegno = false;
    QString dalsegnoName; // the segno it goes back to
    bool tocoda = false;
    QString tocodaName; // the coda it goes on to
    bool fine = false;

    // Adds the marks that another part writes in the same measure.
    void merge(const MeasureMarks& other);
    bool empty() const;
};

// Where a measure lies, in ticks as written: from its start to where the next begins.
struct MeasureSpan {
    long long start = 0;
    long long end = 0;
};

// More measures than this played in a row means the repeats never end (or nearly so).
inline constexpr std::size_t kMaxPlayedMeasures = 10000;

struct PlayOrder {
    bool ok = true;
    QString error;                     // when not ok: why, for the user
    std::vector<std::size_t> measures; // indexes into the written measures, as played
    bool reordered = false;            // anything but the measures once in their order
};

// The measures as a player goes through them: a repeat goes back to its forward sign (or
// to the start, or past the last repeat closed), endings are taken on their pass, D.C.
// goes to the start and D.S. to its segno once, and after that jump repeats are played
// once, only the last ending is taken, To Coda goes on to the coda and Fine ends.
PlayOrder playOrder(const std::vector<MeasureMarks>& measures);

// One measure as played: the written ticks [from, to) sound from `at`, for the pass-th
// time that measure is played (1 the first).
struct Stretch {
    long long from = 0;
    long long to = 0;
    long long at = 0;
    int pass = 1;
};

// The stretches of the measures in `order`, laid end to end from tick 0. Indexes past the
// end of `measures` (a part shorter than the others) are left out.
std::vector<Stretch> playedStretches(const std::vector<MeasureSpan>& measures,
                                     const std::vector<std::size_t>& order);

} // namespace kelvitan
