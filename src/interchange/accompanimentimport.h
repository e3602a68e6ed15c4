#pragma once

#include "melody.h"
#include "score/accompaniment.h"

#include <vector>

namespace kelvitan {

// The tracks of an import that can play along: every track with notes other than the
// melody (the melody's own track too, when its part has other voices).
std::vector<int> accompanimentCandidates(const MelodySource& source, int melody);

struct AccompanimentImport {
    Accompaniment accompaniment;
    bool cut = false; // more than kMaxAccompanimentEvents: the earliest kept
};

// Tracks `chosen` of the source as the accompaniment of the score that melodyToScore made
// from track `melody` (note 1 at startTick): notes as note on and note off with their
// velocities, the controls that shape them, all on the beats of the score. What lies before
// note 1 is left out, but the controls there still apply from beat 0. The melody's track
// gives only its other voices.
AccompanimentImport accompanimentFromSource(const MelodySource& source, int melody,
                                            const std::vector<int>& chosen, long long startTick);

// The status bar's text for what came along: "伴奏: 6トラック".
QString accompanimentSummary(const Accompaniment& accompaniment);

} // namespace kelvitan
