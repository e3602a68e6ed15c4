#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class QIODevice;

namespace kelvitan {

// The parts of a song other than its melody: MIDI channel messages placed on the score's
// beats, so that editing the melody's notes leaves them where they were. Beat 0 is the
// onset of note 1.
inline constexpr int kAccompanimentTicksPerQuarter = 480;
inline constexpr int kMaxAccompanimentEvents = 200000;
inline constexpr int kMaxAccompanimentTracks = 256;
// A track name longer than this is cut when read; the writer keeps names within it.
inline constexpr int kMaxAccompanimentNameChars = 200;

struct AccompanimentTrack {
    QString name;
    int channel = 0; // 0..15 as it came; 9 is the drum kit
};

struct AccompanimentEvent {
    long long tick = 0; // kAccompanimentTicksPerQuarter a quarter note, from beat 0
    int track = 0;      // index into tracks
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    // The packed short message the output interface takes.
    std::uint32_t message() const {
        return std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16;
    }
    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const {
        return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
    }
    friend bool operator==(const AccompanimentEvent&, const AccompanimentEvent&) = default;
};

struct Accompaniment {
    std::vector<AccompanimentTrack> tracks;
    std::vector<AccompanimentEvent> events; // in tick order

    bool empty() const { return events.empty(); }
    // The tracks that have at least one note.
    int soundingTracks() const;
};

// Whether a status byte and its data bytes form a channel message this program keeps.
bool isChannelMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// How many data bytes a channel status takes (1 for program change and channel pressure).
int dataBytes(std::uint8_t status);

// Puts events of one tick in the order they must go out: note offs first, then programs
// and controllers, then note ons; across ticks in tick order. Stable otherwise.
void sortAccompanimentEvents(std::vector<AccompanimentEvent>& events);

// The status bar's message for a damaged section: the melody opened without it.
inline constexpr QStringView kAccompanimentDamaged =
    u"伴奏のデータが壊れているため、伴奏なしで開きました。";

struct AccompanimentRead {
    bool present = false; // the file had a section after "enddata"
    bool ok = true;       // false: damaged, nothing of it kept
    int line = 0;         // where the damage was found, counted from the section's first line
    Accompaniment accompaniment;
};

// Reads the section that follows the "enddata" line. Empty input, or input that does not
// begin with the section's header, is no accompaniment (present false). At most
// kMaxAccompanimentEvents events; every line and number is checked, and any fault gives
// ok false and an empty accompaniment.
AccompanimentRead readAccompaniment(QByteArrayView section);
// From a device positioned just after "enddata"; reads no more than the section can take.
AccompanimentRead readAccompaniment(QIODevice& in);

// The section to append after "enddata": empty for an empty accompaniment. Lines end with
// CR LF, in code page 932; a character of a name that code page 932 lacks becomes "?".
QByteArray writeAccompaniment(const Accompaniment& accompaniment);

} // namespace kelvitan
