#pragma once

#include "passage.h"

namespace kelvitan {

// The speed trainer's settings, in per cent of the scroll bar's tempo.
struct TrainerSettings {
    int start = 70;
    int step = 5;
    int goal = 100;
    // In a run that keeps time, a clean pass also has no note graded worse than "よい".
    bool needGood = true;

    static constexpr int kMinPercent = 10;
    static constexpr int kMaxPercent = 200;
    static constexpr int kMaxStep = 50;
    // Within the bounds above, the goal not below the start.
    TrainerSettings bounded() const;
    friend bool operator==(const TrainerSettings&, const TrainerSettings&) = default;
};

// The options a run over a passage follows, as the menu items stand when it starts.
struct PassageOptions {
    bool repeat = false;           // begin again at the first note after the last
    bool restartOnMistake = false; // a wrong or missed note sends the run back at once
    bool trainer = false;          // the tempo rises with each clean pass
    TrainerSettings settings;
    // Whether any of them asks for more than one pass through the notes.
    bool repeats() const { return repeat || trainer; }
};

// One run over a passage: which pass it is in and at what tempo. The practice,
// the model performance and a run that keeps time all drive it alike: a
// mistake may cut the pass short, and the end of each pass says whether the
// run goes on.
class PassageRun {
  public:
    PassageRun(Passage range, PassageOptions options);

    enum class Next {
        Stop,  // the run is over
        Again, // the next pass begins at first()
        Goal,  // a clean pass at the goal: the run is over and says so
    };

    int first() const { return range_.first; }
    int last() const { return range_.last; }
    const Passage& range() const { return range_; }
    const PassageOptions& options() const { return options_; }
    int pass() const { return pass_; } // from 1
    // The tempo of the pass in per cent of the bar's; 100 without the trainer.
    int tempoPercent() const { return percent_; }
    // A whole-note duration in ms at the pass's tempo.
    double scaledDuration(int baseDuration) const;
    // Whether the pass so far had a wrong or missed note.
    bool dirty() const { return dirty_; }

    // A wrong or missed note. True when the pass ends here and the next begins
    // at first() at once (the pass counts as one with mistakes).
    bool mistake();
    // The pass has played its last note; clean adds what the caller judges
    // beyond wrong notes (a timed run: no note worse than "よい").
    Next passEnded(bool clean = true);

  private:
    void nextPass(bool clean);

    Passage range_;
    PassageOptions options_;
    int pass_ = 1;
    int percent_ = 100;
    bool dirty_ = false;
};

} // namespace kelvitan
