#pragma once

#include <QString>
#include <map>

namespace kelvitan {

class MusicXmlCursor;

// A part as the part list names it: what its track is called and how it is played.
struct PartInfo {
    QString name;
    QString instrument;
    int program = -1;
    int channel = -1;
    bool unpitchedInstrument = false;
};

// What a score says outside its parts: its titles and the part list.
struct ScoreHeader {
    QString workTitle;
    QString movementTitle;
    QString creditTitle;               // the first line of the first credit words
    std::map<QString, PartInfo> parts; // by part id

    // The work title, else the movement title, else the credit's.
    QString title() const;
};

// Reads an element of the score that is not a part (nor, in a timewise score, a measure)
// into the header; one it does not use is skipped.
void readHeaderElement(MusicXmlCursor& in, ScoreHeader& header);

} // namespace kelvitan
