#pragma once

#include "accompanimentplayer.h"
#include "midiapi/notewait.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kelvitan {

struct Score;

// The accompaniment during a practice: it plays at the tempo up to the onset of the note
// to play and holds there, the notes already sounding kept for at most kHoldLimit; the
// player's step lets it go on from the played note's onset. A step that comes before the
// accompaniment got there makes it jump to that onset, as if the note had been due then.
// Both practice modes move it the same way: each step is one note on.
class PracticeAccompaniment final : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kHoldLimit{4000};

    // baseDuration gives the whole note in ms, read at each step (the tempo bar).
    PracticeAccompaniment(AccompanimentPlayer& player, NoteClock& clock, const Score& score,
                          std::function<int()> baseDuration, QObject* parent = nullptr);

    // Off: every call does nothing, and turning it off ends what sounds.
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }

    // The practice started: from beat 0 towards note 1. Over a passage, and at each of its
    // passes: from the beat of note `first` towards it, at tempoPercent of the bar's tempo
    // (what lies before is passed over, its programs and controllers applied, and what
    // sounded ends).
    void started(int first = 1, int tempoPercent = 100);
    // The key of note `played` went down, and its step will make `next` the note to play:
    // the note's onset is now.
    void pressed(int played, int next);
    // The step left note `played` behind; `current` is the note to play now. When its
    // press moved the accompaniment already, nothing more happens.
    void advanced(int played, int current);
    // The pass through the score is over; goesOn: it starts again from note 1.
    void passEnded(bool goesOn);
    // The practice stopped in the middle.
    void stopped();

    // Sends what is due by now and sets the timer for what follows. The timer calls it.
    void service();
    // When service wants to run next; none while nothing is left to do.
    std::optional<NoteClock::time_point> nextWake() const { return wake_; }

  private:
    using time_point = NoteClock::time_point;
    long long onsetOf(int n) const;
    time_point timeAt(long long tick) const;
    void from(long long tick, int holdAt);

    AccompanimentPlayer& player_;
    NoteClock& clock_;
    const Score& score_;
    std::function<int()> baseDuration_;
    QTimer timer_;
    bool enabled_ = true;
    bool running_ = false;
    std::vector<long long> onsets_; // of notes 1..onpusu+1, by index - 1
    long long anchorTick_ = 0;
    time_point anchorTime_{};
    double msPerTick_ = 0.0;
    int tempoPercent_ = 100;
    long long hold_ = 0;
    int pressed_ = -1; // the note whose press moved the accompaniment, until its step
    std::optional<time_point> wake_;
};

} // namespace kelvitan
