#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace kelvitan {

class MusicXmlCursor;

struct Lyric {
    QString verse; // the number attribute, "1" when absent
    QString text;
};

// A note or rest of a voice as a part holds it until its track is made: in ticks as the
// measures place it.
struct RawNote {
    long long onset = 0;
    long long length = 0;
    int pitch = -1;
    bool writtenFlat = false;
    bool tieStart = false;
    bool tieStop = false;
    int pass = 1;           // the how-many-th time its measure is played: the verse sung then
    bool afterJump = false; // it opens a measure played after another than the one written
    std::vector<Lyric> lyrics;
};

// What one <note> element says, before the measure places it: the measure knows the
// divisions, the time signature, the key and the transposition that make ticks and a
// sounding pitch of it.
struct NoteElement {
    bool grace = false;
    bool cue = false;
    bool chord = false;
    bool rest = false;
    bool measureRest = false; // a rest as long as the measure
    bool pitched = false;     // it has a <pitch> or an <unpitched>
    bool unpitched = false;
    bool durationSeen = false;
    std::u16string step; // one letter: no allocation
    int alter = 0;
    int octave = 4;
    double duration = 0;     // in the part's divisions
    double typeQuarters = 0; // the length its <type> writes, 0 for none
    int dots = 0;
    double actual = 1; // a tuplet: actual notes in the time of normal ones
    double normal = 1;
    QString voice;
    RawNote note; // its ties and words so far
};

// Reads the <note> element the cursor is at, up to its end tag.
void readNote(MusicXmlCursor& in, NoteElement& e);

// The length of a note that gives no duration, from its type, dots and tuplet; 0 when it
// has no type either.
long long typedLength(const NoteElement& e, long long ticksPerQuarter);

// The MIDI pitch it sounds, within 0..127 by octaves; -1 when its step or octave is none.
int soundingPitch(const NoteElement& e, int transpose);

// Written with a flat that the key does not imply: the score shows it as a flat.
bool writtenFlat(const NoteElement& e, int keyFifths);

// Quarter notes per minute of the <metronome> the cursor is at (0 or less, or not finite,
// when it says none).
double readMetronome(MusicXmlCursor& in);

} // namespace kelvitan
