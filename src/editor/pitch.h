#pragma once

#include <QString>
#include <array>
#include <vector>

namespace kelvitan {

// The editor's lists and the translation between a written note (pitch item,
// accidental, key signature) and the key character that sounds it. QtCore only.

constexpr int kPitchItems = 22; // item 0 is the rest, 1 to 21 the staff steps
constexpr int kLowestStep = 1;
constexpr int kHighestStep = 21;

// The texts of the pitch list, by item.
const std::array<QString, kPitchItems>& pitchItemTexts();

struct NoteValue {
    QString text;
    QString longcode;
    QString futen; // "1" dotted, empty otherwise
    bool rest;     // choosing it makes the pitch a rest
};
constexpr int kNoteValueItems = 15;
const std::array<NoteValue, kNoteValueItems>& noteValues();

struct Accidental {
    QString text;
    QString code;  // the accidental flag written into the note
    int semitones; // how the written sign moves the natural key
};
constexpr int kAccidentalItems = 3;
const std::array<Accidental, kAccidentalItems>& accidentals();

struct KeySignature {
    QString text;
    QString code;
    int semitones;             // +1 for sharps, -1 for flats, 0 for none
    std::vector<int> items;    // pitch items it alters, ascending
    std::vector<QString> keys; // key characters that sound the altered pitches
};
constexpr int kKeySignatureItems = 9;
const std::array<KeySignature, kKeySignatureItems>& keySignatures();

// The list entry of a key-signature code; any other text counts as none (0).
int keySignatureIndex(const QString& code);

// First key-table position (1 to 36) whose staff step is the item, or 0 for
// the rest item and anything outside 1 to 21.
int naturalPosition(int item);

// What the pitch list writes into the buffer's pitch for an item chosen under a
// key signature with an accidental flag: the key character, a blank for the
// rest item (or no item), or empty where the shifts leave the key table at
// either end, so the note is stored as a rest.
QString pitchForItem(int item, const QString& keysig, const QString& accidental);

// The pitch item that shows a stored key character under a key signature with
// its accidental flag: 0 for a rest or an unknown character. A shift that
// leaves the key table lands on the nearest key, so the list still shows the
// closest written note.
int onkaiindex(const QString& pitch, const QString& accidental, const QString& keysig);

// The note-value item that shows a stored length, dot and pitch: the dotted
// item of the length where there is one, else its rest item for a rest, else
// its plain note; an unknown length reads as a (dotted) quarter note, also for
// a rest.
int noteValueItemFor(const QString& longcode, const QString& futen, const QString& onpu);

// The accidental item of a stored flag: "1" sharp, "2" flat, anything else none.
int accidentalItemFor(const QString& updown);

} // namespace kelvitan
