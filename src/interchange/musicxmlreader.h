#pragma once

#include "interchange/melody.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kelvitan {

// The start of every message about a MusicXML file that cannot be used; what was wrong
// follows on the next line in brackets.
inline constexpr QStringView kMusicXmlUnreadable = u"MusicXMLファイルとして読めません。";

// A score document larger than this (plain, or unpacked from .mxl) is refused unread.
inline constexpr qint64 kMaxMusicXmlBytes = 64LL * 1024 * 1024;

// A piece longer than this many quarter notes is refused: no song is, and the limit keeps
// every tick count far inside 64 bits whatever durations a file claims.
inline constexpr long long kMaxMusicXmlQuarters = 200000;

// Elements nested deeper than this are refused at once: a score needs about a dozen levels,
// and every open level costs the reader memory.
inline constexpr int kMaxMusicXmlDepth = 100;

struct MusicXmlRead {
    bool ok = false;
    MelodySource source; // when ok: one track per part, in the order of the parts
    QString error;       // when not ok: the whole message, kMusicXmlUnreadable first
};

// Reads an uncompressed MusicXML document, score-partwise or score-timewise (a timewise
// score is read measure by measure into the same parts). Nothing outside the bytes is
// fetched: a DTD is skipped, external entities stay unexpanded, internal entities are
// expanded to a bounded size only.
//
// Per part the melody is voice 1 (or the lowest voice the part has): chords give their top
// note, tied notes become one note, grace and cue notes are skipped, rests are kept as
// notes of pitch -1 with their written length; lengths are the sounding durations, so dots
// and tuplets are in them. Repeats, endings, D.C., D.S., To Coda and Fine are played out
// (a repeat sung again takes the next verse), bounded: a file whose repeats never end is
// refused. A word that goes on on the next note ends in "-" (its <syllabic> begin or
// middle). Ticks are a common multiple of every divisions value of the file (bounded;
// beyond it durations are rounded).
MusicXmlRead readMusicXml(const QByteArray& bytes);

// "MusicXMLファイルとして読めません。\n（what）"
QString musicXmlError(const QString& what);

} // namespace kelvitan
