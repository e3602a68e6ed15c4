#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace kelvitan {

// Grading when each note of a timed run comes. Pure functions over the due
// notes and the keys; times are on one monotonic clock, in microseconds.
namespace timing {

using Micros = std::chrono::microseconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr Micros kWindow{120'000}; // the widest a note's window gets, either side
constexpr Micros kPerfect{30'000}; // |offset| up to this: ぴったり
constexpr Micros kGood{60'000};    // up to this: よい; beyond, inside the window: おしい

// One note or rest of a pass, with the time the player hears it fall due.
struct DueNote {
    int index = 0;     // in the score, 1 on
    int keyIndex = -1; // the key that plays it; -1 for a rest
    TimePoint due;     // heard: the schedule moved by the latency and the correction
    Micros length{0};  // the note's own duration
    bool rest() const { return keyIndex < 0; }
};

struct KeyPress {
    int keyIndex = 0;
    TimePoint at;
};

enum class Grade { Perfect, Good, Close, Missed };

// A key counts for a note only this close to its due time: kWindow, never
// more than half the note's own length nor half the gap to the notes (not
// rests) before and after it, so no two windows overlap.
Micros windowOf(const std::vector<DueNote>& notes, std::size_t i);
// The grade of an offset inside the window.
Grade gradeOf(Micros offset);

// The outcome of one key.
struct Verdict {
    bool counted = false; // it counted for note `index`; else an extra key near it
    int index = 0;        // the note it counted for, or the nearest note
    Micros offset{0};     // from the note's due time, late positive; counted keys only
    Grade grade = Grade::Missed;
};

// Where each key of a pass went, as the keys come: a key counts for the due
// note of its pitch whose window holds it, once; any other key is an extra.
// A missed note shifts nothing: each note is matched on its own.
class Judge {
  public:
    Judge() = default;
    explicit Judge(std::vector<DueNote> notes);

    const std::vector<DueNote>& notes() const { return notes_; }
    Micros window(std::size_t i) const { return windows_.at(i); }
    // When note i's window closes: a key after it cannot count for note i.
    TimePoint closes(std::size_t i) const { return notes_.at(i).due + windows_.at(i); }

    Verdict press(const KeyPress& key);
    // Note i's window is over for good: no key counts for it any more, however
    // early it was stamped.
    void close(std::size_t i) { closed_.at(i) = true; }
    // Note i, if its window closed without a key.
    bool missed(std::size_t i) const { return !notes_.at(i).rest() && !hit_.at(i); }
    bool hit(std::size_t i) const { return hit_.at(i).has_value(); }
    std::optional<Micros> offset(std::size_t i) const { return hit_.at(i); }

  private:
    // The note nearest in time; sounding notes before rests.
    int nearest(TimePoint t) const;

    std::vector<DueNote> notes_;
    std::vector<Micros> windows_;
    std::vector<std::optional<Micros>> hit_;
    std::vector<bool> closed_;
};

// One note's record in the run, for the summary and the plot.
struct NoteTiming {
    int index = 0;
    Grade grade = Grade::Missed;
    Micros offset{0}; // counted notes only
    Micros window{0};
};

// What the end of a run says about the time.
struct Tally {
    int perfect = 0, good = 0, close = 0, missed = 0, extra = 0;
    std::vector<NoteTiming> notes; // counted and missed notes, in the order judged
    void add(const NoteTiming& n);
    int counted() const { return perfect + good + close; }
};

// All of one pass judged at once: every key through a Judge, then the notes
// left without a key are missed. For tests and the benchmark; the run judges
// as the keys come.
Tally judgeAll(const std::vector<DueNote>& notes, const std::vector<KeyPress>& keys);

// "タイミング: ぴったり N、よい N、おしい N、逃した音 N、余分な音 N" and, when a key
// counted, "平均 12 ms 遅れ、ばらつき 18 ms" (早め for early), the spread being
// the standard deviation.
QString summary(const Tally& tally);

} // namespace timing
} // namespace kelvitan
