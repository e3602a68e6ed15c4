#pragma once

#include "melody.h"

#include <QString>
#include <vector>

namespace kelvitan {

// The tracks that can be the melody (notes, and not drums), in file order.
std::vector<int> melodyCandidates(const MelodySource& source);

// The likely melody, -1 when no track can be.
// A MIDI file: a track of its own named like one (melody, vocal, solo, right, メロディ, 歌),
// else, of the channels that play one note at a time on a melodic instrument and are no
// bass, the one with the highest median pitch (among those with a fair share of notes),
// else the track with the most notes.
// A score's parts: a part named as the tune (Melody, Voice, Soprano, 歌, メロディ...), else
// the first part unless it is a bass or accompaniment (bass clef, the lowest median pitch),
// else a leading instrument (Violin I, Flute, Trumpet...), else the first part that is
// neither, else the first part.
int chooseMelodyTrack(const MelodySource& source);

// How the track dialog and the status bar name a track: its name, or, where the name is
// shared with another track (a format-0 file's channels) or missing, its channel and
// instrument family. A score part without a name goes by its instrument. Empty when
// nothing names it.
QString trackLabel(const MelodySource& source, int track);

// The General MIDI family of a program ("ピアノ", "ギター"...), empty for none.
QString instrumentFamily(int program);

} // namespace kelvitan
