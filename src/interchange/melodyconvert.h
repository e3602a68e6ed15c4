#pragma once

#include "melody.h"
#include "melodychoice.h"
#include "score/fumendata.h"
#include "score/scorefile.h"

#include <QString>
#include <vector>

namespace kelvitan {

// The keyboard's notes: key characters of note numbers 60 to 95. The space bar's 96
// has no key character (its blank marks a rest), so no note is stored there.
inline constexpr int kLowestKeyNote = 60;
inline constexpr int kHighestKeyNote = 95;

// A melody turned into score records, with what had to be approximated.
struct ScoreImport {
    std::vector<FumenData> notes; // records from note 1, at most 1000
    ScoreFileAttributes attrs;    // key-signature code, base duration, title
    int keysigIndex = 0;          // entry of the key-signature list
    int octaveShift = 0;          // octaves the whole melody moved, up > 0
    int folded = 0;               // notes still outside moved into the keyboard by octaves
    int fitted = 0;               // notes and rests whose length went to the nearest value
    int chordNotes = 0;           // lower notes of chords left out
    bool overLimit = false;       // more than 1000 notes and rests: the first 1000 kept
    bool repeatsExpanded = false; // the file's repeats were written out as played
    long long startTick = 0;      // the source's tick where note 1 begins (an intro left out)
};

// Track `track` of the source as score records: chords to their top note, each note's
// time to the next onset fitted to the nearest of the editor's eleven note values with
// the error carried on, gaps of an eighth rest or more as rest records (so is the silence
// from the last note to the track's end, at most four whole rests), one octave
// shift for all and folding for the rest, key characters with the accidental flag the
// editor reads back as the same key, and the words on their notes.
ScoreImport melodyToScore(const MelodySource& source, int track);

// What the import approximated, for the status bar; empty when nothing was.
QString importSummary(const ScoreImport& imported);

// The accidental flag ("", "1" sharp, "2" flat) under which the editor's lists load the
// key of keyIndex (0..35) back as the same key: sharp spellings under no or sharp
// signatures, flat spellings under flat ones (or where the sheet wrote a flat).
QString accidentalFor(int keyIndex, const QString& keysig, bool writtenFlat = false);

// The score as one melody track for the writers: notes at their pitches and lengths
// (480 ticks a quarter), rests as silence, the tempo from the base duration, the key
// signature, the title and the instrument's program.
MelodySource scoreToMelody(const Score& score, const ScoreFileAttributes& attrs, int program);

// The base duration (whole note in ms, 1..7200) that a tempo in quarter notes a minute
// gives; 120 when the file gives none.
int baseDurationForTempo(std::optional<double> bpm);

} // namespace kelvitan
