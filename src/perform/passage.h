#pragma once

#include <optional>

namespace kelvitan {

// A passage of the score to drill: notes first to last, both included.
struct Passage {
    int first = 0;
    int last = 0;
    int count() const { return last - first + 1; }
    friend bool operator==(const Passage&, const Passage&) = default;
};

// The passage from the selected note to the clicked one, in either order. Only
// notes of the score can end it: an end past the last note is pulled back to
// it; with no note left (both past the end, or an empty score) there is none.
// selected 0 (nothing selected yet) makes a passage of the clicked note alone.
std::optional<Passage> choosePassage(int selected, int clicked, int onpusu);

// What an edit command did to the score at note n.
enum class EditKind { Insert, Delete, Replace };

// The passage after an edit at note n. An edit inside it keeps it, grown or
// shrunk by the note; one after it leaves it as it is; one before it moves its
// notes out from under it, and so does deleting its last note: no passage then.
std::optional<Passage> passageAfterEdit(Passage p, EditKind kind, int n);

// Where the performance ring starts for a run from note n: the page that holds
// it and the ring cursor as it stands when the notes before n on that page had
// been played. A run from note 1 starts exactly as resetcursor leaves it.
struct RingStart {
    int origin = 1;  // page origin shown
    int fillrow = 0; // the row the ring filled last
    int row = 0;     // the ring cell of note n
    int col = 1;
    bool refillAhead = false; // n is not the first of its row: refill the row after it
    int rowStart = 1;         // the first note of n's row
};
RingStart ringStart(int n);

} // namespace kelvitan
