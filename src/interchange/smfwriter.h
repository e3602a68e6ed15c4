#pragma once

#include "melody.h"

#include <QByteArray>

namespace kelvitan {

inline constexpr int kSmfVelocity = 121; // as the keyboard plays

// A format 1 Standard MIDI File: a tempo track (the title as sequence name, the tempo,
// 4/4, the key signature) and one track per melody track (its name, its program, note
// on at velocity 121 and note off at the note's end, each lyric as a lyric event at its
// note in UTF-8). Rests (pitch -1) are silence; the End of Track of each track stands at
// its end (MelodyTrack::end, or where its last note or rest ends), so closing rests stay.
QByteArray writeSmf(const MelodySource& source);

} // namespace kelvitan
