#pragma once

#include "interchange/melody.h"
#include "interchange/musicxmlnotes.h"

#include <QString>
#include <map>
#include <vector>

namespace kelvitan {

// A part's notes by voice (the text of <voice>, "1" when none).
using PartVoices = std::map<QString, std::vector<RawNote>>;

// The voice a part's melody is read from: "1", else the lowest numbered voice it has, one
// not numbered only when no other is there; empty when it has no notes.
QString melodyVoice(const PartVoices& voices);

// The melody of one voice, in onset order: chords give their top note, tied notes become
// one (rests only where a tie says so), the words are the first verse's (a repeat played
// again sings the next verse where the note has one).
std::vector<MelodyNote> melodyOf(std::vector<RawNote> raw);

// Adds a voice as it sounds, chords whole, tied notes joined into one, to `out` (kept in
// onset order): the accompaniment of the part's other voices.
void appendVoice(const std::vector<RawNote>& raw, std::vector<MelodyNote>& out);

} // namespace kelvitan
