#pragma once

namespace kelvitan {

// What the guiding option items ask of the performances. All off, they behave
// exactly as without these items.
struct Guidance {
    bool showNext = false;  // the marker on the note to play or the sounding note
    bool markWrong = false; // wrong keys marked on their notes and listed after the run
    bool metronome = false; // count-in and clicks with the model performance
    bool inTime = false;    // "演奏開始" starts a timed run, graded by when each note comes
};

} // namespace kelvitan
