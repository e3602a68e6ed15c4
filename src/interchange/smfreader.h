#pragma once

#include "melody.h"

#include <QByteArray>
#include <QStringView>

namespace kelvitan {

// The start of every refusal; what was wrong follows on the next line.
inline constexpr QStringView kSmfUnreadable = u"MIDIファイルとして読めません。";

// Whether the first bytes are those of a Standard MIDI File.
bool looksLikeSmf(const QByteArray& head);

// Reads a Standard MIDI File of format 0, 1 or 2 (the first pattern of a format 2
// file) into one candidate track per track chunk and channel, each with the end of its
// chunk (the End of Track). SMPTE times become beats through the file's tempo changes.
// Every length is checked against the bytes left, so any input ends in a melody or a
// message. karaoke: take the text events as words when the file has no lyric events
// (.kar files; also when a text event begins with "@K", the karaoke header).
MelodyRead readSmf(const QByteArray& bytes, bool karaoke = false);

// The karaoke text of one text event as words: "" for the "@" header lines, the "/"
// and "\" line marks removed.
QString karaokeWords(const QString& text);

} // namespace kelvitan
