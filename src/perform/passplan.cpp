/*
 * Works out a whole pass before it is played: the count-in, then one walk over the notes that
 * records when each is due and ends and which quarter beats fall inside it. Position is tracked in
 * whole notes beside the clock's times, and each beat is placed by its share of the note it falls
 * in, so beats stay aligned with the notes.
 */
#include "passplan.h"

#include "duration.h"
#include "metronome.h"
#include "scheduler.h"
#include "score/fumendata.h"
#include "sound/keylayout.h"

#include <algorithm>
#include <cmath>

namespace kelvitan {

namespace {
// Lengths are sums of powers of two, and dotted ones; thirds need a little room.
constexpr double kEpsilon = 1e-9;
constexpr double kQuarter = 0.25;
} // namespace

PassPlan planPass(const Score& score, int first, int last, int baseDuration,
                  timing::TimePoint start, timing::Micros heardLater) {
    using timing::TimePoint;
    PassPlan plan;
    plan.heardLater = heardLater;
    const int v = std::max(baseDuration, 0);
    const std::chrono::duration<double, std::milli> quarter(v / 4.0);
    // Multiplying from start instead of adding up keeps rounding from piling up.
    const auto after = [&](int k) {
        return start + std::chrono::duration_cast<TimePoint::duration>(quarter * k);
    };
    for (int k = 0; k < Metronome::kCountIn; ++k)
        plan.countIn.push_back({after(k), k == 0});
    plan.first = after(Metronome::kCountIn);

    first = std::max(first, 1);
    // When first lies beyond last the loop is skipped, and plan.end equals plan.first.
    last = std::min({last, score.onpusu, kFumenLast - 1});
    OnsetClock onsets(plan.first);
    double position = 0.0; // whole notes from the first note
    long long beat = 0;
    for (int i = first; i <= last; ++i) {
        const FumenData& note = score.fumen.at(i);
        const auto key = keyIndexOfPitch(note.onpu().at(0));
        const int d = noteDurationMs(v, note.longcode(), note.futen());
        const TimePoint onset = onsets.onset();
        const TimePoint end = onsets.advance(d);
        timing::DueNote due;
        due.index = i;
        // A code no key plays is heard as nothing: it is waited out like a rest.
        due.keyIndex = note.isRest() || !key ? -1 : *key;
        due.due = onset + heardLater;
        due.length = std::chrono::milliseconds(d);
        plan.notes.push_back(due);
        plan.ends.push_back(end);

        const double wholes = noteWholes(note.longcode(), note.futen());
        // beat carries over between notes. A dotted quarter from 0 takes the beats at 0 and 0.25;
        // an eighth after it, from 0.375 to 0.5, takes none, as 0.5 belongs to the next note.
        for (;; ++beat) {
            const double at = static_cast<double>(beat) * kQuarter;
            if (at >= position + wholes - kEpsilon)
                break;
            // For the beat at 0.25 in that dotted quarter, into is two thirds: 500 ms when d is
            // 750.
            const double into = wholes > 0.0 ? std::max(at - position, 0.0) / wholes : 0.0;
            const auto offset = std::chrono::duration_cast<TimePoint::duration>(
                std::chrono::duration<double, std::milli>(d * into));
            plan.beats.push_back({onset + offset, beat % Metronome::kBeatsPerBar == 0});
        }
        position += wholes;
    }
    plan.end = onsets.onset();
    return plan;
}

} // namespace kelvitan
