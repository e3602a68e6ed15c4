#pragma once

#include "accompanimentplayer.h"
#include "midiapi/notewait.h"

namespace kelvitan {

// The model performance's clock with the accompaniment inside its waits: while a note is
// held, every accompaniment event that falls in it goes out at its share of the note's
// time, reckoned from the note's scheduled onset and end, so the accompaniment keeps the
// performance's drift-free time and follows the tempo bar note by note. Whoever waits on
// it (the note, the metronome's clicks) lets the events due before its deadline out. Any
// run that holds its notes on a schedule drives it the same way: beginNote with each
// note's due times and beats, then its waits.
class AccompanyingClock final : public NoteClock {
  public:
    explicit AccompanyingClock(NoteClock& inner) : inner_(inner) {}

    // Null: waits pass straight through.
    void setPlayer(AccompanimentPlayer* player) { player_ = player; }
    AccompanimentPlayer* player() const { return player_; }

    // A note from `onset` to `end` covers the accompaniment from tick `from` to `to`: what
    // lies at or before `from` goes out now.
    void beginNote(time_point onset, time_point end, long long from, long long to);
    // No note is held (before the first, after a stop): waits send nothing.
    void endNotes() { active_ = false; }

    time_point now() override { return inner_.now(); }
    void waitUntil(time_point deadline) override;
    void runPendingEvents() override { inner_.runPendingEvents(); }

  private:
    NoteClock& inner_;
    AccompanimentPlayer* player_ = nullptr;
    bool active_ = false;
    time_point onset_{}, end_{};
    long long from_ = 0, to_ = 0;
};

} // namespace kelvitan
