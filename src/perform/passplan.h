#pragma once

#include "timing.h"

#include <vector>

namespace kelvitan {

struct Score;

// The timetable of one pass of a timed run: the count-in, the notes on the
// model performance's schedule (same durations, same drift-free onsets), and
// the metronome's quarter-note times. Times are those of sending; a note's
// due time in `notes` is the heard one, moved by `heardLater`.
struct PassPlan {
    struct Beat {
        timing::TimePoint at;
        bool accent = false; // the first of each four
    };
    std::vector<Beat> countIn; // kCountIn clicks a quarter note apart
    std::vector<Beat> beats;   // every quarter-note time from the first note on
    std::vector<timing::DueNote> notes;
    std::vector<timing::TimePoint> ends; // when each note is over, as sent
    timing::TimePoint first;             // the first note's onset, as sent
    timing::TimePoint end;               // the last note's end, as sent
    timing::Micros heardLater{0};        // from sent to heard
};

// Notes first to last of the score (clamped to it) at the whole-note duration
// baseDuration, counted in from start.
PassPlan planPass(const Score& score, int first, int last, int baseDuration,
                  timing::TimePoint start, timing::Micros heardLater);

} // namespace kelvitan
