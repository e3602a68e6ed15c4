#pragma once

#include "accompanimentplayer.h"
#include "passplan.h"

#include <vector>

namespace kelvitan {

class Scheduler;
struct Score;

// The accompaniment in a timed run. Each pass plays the span of the song its notes cover,
// from the first note's beat to the end of the last, every event at its share of the note
// it falls in by the pass's plan: the run's own drift-free times at the pass's tempo, after
// its count-in. It keeps one entry on the run's scheduler, the time of its next event.
class TimedAccompaniment {
  public:
    explicit TimedAccompaniment(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~TimedAccompaniment();
    TimedAccompaniment(const TimedAccompaniment&) = delete;
    TimedAccompaniment& operator=(const TimedAccompaniment&) = delete;

    // Null (or one without events) plays none.
    void setPlayer(AccompanimentPlayer* player) { player_ = player; }
    AccompanimentPlayer* player() const { return player_; }

    // A pass planned over `score` begins: what lies before its first note is passed over
    // (its programs and controllers apply), the rest goes out on the plan's times. What a
    // pass before left sounding ends now.
    void beginPass(const Score& score, const PassPlan& plan);
    // Ends every sounding note and takes back its times.
    void stop();

  private:
    // The notes of the pass: ticks from..to sound from onset to end.
    struct Span {
        long long from = 0, to = 0;
        timing::TimePoint onset, end;
    };
    timing::TimePoint dueOf(long long tick);
    // Sends what is due and sets the time of what follows.
    void pump();

    Scheduler& scheduler_;
    AccompanimentPlayer* player_ = nullptr;
    AccompanimentPlayer* playing_ = nullptr; // the one of this pass
    std::vector<Span> spans_;
    std::size_t span_ = 0;
    long long endTick_ = 0;
};

} // namespace kelvitan
