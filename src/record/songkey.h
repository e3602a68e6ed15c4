#pragma once

#include <QByteArray>
#include <QString>

namespace kelvitan {

struct Score;

// The identity of a song in the practice record: a hash of its title and of the
// notes' pitch, length, dot and accidental, so the same song is the same song
// whatever file it came from, and an edited melody is a new one. Lyrics are left
// out: mending a syllable keeps the song's history.
QByteArray songKey(const Score& score, const QString& title);

} // namespace kelvitan
