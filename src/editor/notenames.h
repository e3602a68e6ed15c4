#pragma once

#include <QString>

namespace kelvitan {

enum class NoteNaming {
    Doremi,  // ド レ ミ ファ ソ ラ シ
    Letters, // C D E F G A B with the octave number
};

// The name of a stored note as it was written: the written step comes from the
// pitch list's reading of the key, the key signature and the note's accidental
// flag, so a key written as a flat is named as one ("シ♭", "B♭4"). Empty for a
// rest or a character no key plays.
QString noteName(const QString& onpu, const QString& updown, const QString& keysig,
                 NoteNaming naming);

} // namespace kelvitan
