#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvitan {

// The neutral form every other file format is read into and written from: notes with
// MIDI pitches, onsets and lengths in ticks. The readers and writers of the formats
// know nothing of the score; one conversion turns a melody into a score and back.

struct MelodyNote {
    long long onset = 0;  // ticks from the start of the piece
    long long length = 0; // ticks the note sounds (or, for a rest, lasts)
    int pitch = -1;       // MIDI note number 0..127; -1 for a written rest
    QString lyric;        // the words sung on this note, empty for none
    // The sheet wrote a flat where the key does not imply one (MusicXML alter -1),
    // so the editor should show it as a flat too.
    bool writtenFlat = false;
    int velocity = 90; // as struck; a sheet gives none, so a moderate one
};

// A channel message other than a note that shapes how a track sounds (program, volume,
// pan, sustain pedal, pitch bend...), kept for the accompaniment.
struct MelodyControl {
    long long tick = 0;
    std::uint8_t status = 0; // with the track's channel
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// No song has more notes than this in all its tracks (a score holds 1000): a file with
// more is refused when its reader reaches the first one too many, so that the memory a
// file costs stays near its size. The same bound holds for a MIDI file's words.
inline constexpr int kMaxMelodyNotes = 250000;

// One track of a MIDI file, one part of a MusicXML score: a candidate melody.
struct MelodyTrack {
    QString name;          // track or part name, as written
    int origin = -1;       // which track chunk or part of the file it came from
    int channel = -1;      // MIDI channel 0..15 of its notes (9 is drums); -1 unknown or mixed
    int program = -1;      // General MIDI program 0..127; -1 none given
    bool drums = false;    // a percussion part: never the melody
    QString instrument;    // a score part's instrument name, as written
    bool bassClef = false; // a score part that opens in the bass clef
    std::vector<MelodyNote> notes; // in onset order
    // Where the track ends, in ticks, when the file says (a MIDI track's End of Track):
    // silence between the last note and this point is the piece's closing rests.
    std::optional<long long> end;
    std::vector<MelodyControl> controls; // in tick order
    // Notes of the part's other voices (a piano's left hand), chords whole: they are
    // no melody, but the accompaniment keeps them.
    std::vector<MelodyNote> otherVoices;
};

// Words that a file times on their own rather than on a note (MIDI lyric events): the
// conversion puts each on the note of the chosen track that starts nearest.
struct MelodyLyric {
    long long tick = 0;
    QString text;
    int origin = -1; // the track chunk it was found in
};

struct MelodySource {
    QString title;                  // sequence name, work title...
    int ticksPerQuarter = 480;      // ticks of one quarter note
    std::optional<double> tempoBpm; // the first tempo, quarter notes per minute
    std::optional<int> keyFifths;   // first key signature: sharps > 0, flats < 0
    std::vector<MelodyTrack> tracks;
    std::vector<MelodyLyric> lyrics; // in tick order
    // The tracks are the parts of a written score (MusicXML), in the order it lists them,
    // not the tracks and channels of a MIDI file.
    bool scoreParts = false;
    bool repeatsExpanded = false; // repeats, endings and jumps were written out as played
};

// What a reader gives: a melody, or why the bytes are not one (a text for the user).
struct MelodyRead {
    bool ok = false;
    QString error;
    MelodySource source;
};

} // namespace kelvitan
