#pragma once

#include "score/accompaniment.h"

#include <QByteArray>

namespace kelvitan {

// A Standard MIDI File as writeSmf made it, with one more track chunk per accompaniment
// track after the melody's: its name, then its events as they came, on its own channel,
// the score's beat 0 at tick 0. Bytes that are not such a file come back unchanged.
QByteArray withAccompaniment(const QByteArray& smf, const Accompaniment& accompaniment);

} // namespace kelvitan
