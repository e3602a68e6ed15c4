#pragma once

#include "interchange/melody.h"

#include <QByteArray>
#include <cstddef>

namespace kelvitan {

// Writes one track of the melody as a one-part MusicXML 4.0 score-partwise document
// (UTF-8), the form a notation program opens as sheet music:
// - divisions chosen so every duration is a whole number;
// - 4/4 measures; a note that crosses a bar line is split there and tied, and a length
//   that is no single note value is written as tied values; gaps become rests, an
//   overlapping note ends where the next one starts, a chord keeps its top note; the last
//   measure is completed by a forward, so no rest appears that the melody does not have;
// - black keys are spelled with a flat where the note is writtenFlat or the key signature
//   has that flat, with a sharp otherwise; accidentals are written where the key and the
//   measure so far do not imply them; MIDI notes 0..11 (below MusicXML's octave 0) are
//   written an octave higher;
// - keyFifths as the key, tempoBpm as a metronome mark and a sound tempo, each lyric on its
//   note, the title as work-title, the track's program as the part's MIDI program.
// A track index out of range writes an empty part (one measure of rest).
QByteArray writeMusicXml(const MelodySource& source, std::size_t track = 0);

} // namespace kelvitan
