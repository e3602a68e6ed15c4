#pragma once

#include <QString>

namespace kelvitan {

// How long the model performance holds a note or rest, in milliseconds: the
// whole-note duration divided by the number the length code spells, 1.5 times
// that when dotted, rounded to the nearest millisecond with halves to the even
// neighbour. A code that spells no number above 0 is held as a quarter note;
// a negative base duration counts as 0.
int noteDurationMs(int baseDuration, const QString& longcode, const QString& futen);

// The length of a note or rest in whole notes, by the same reading of the
// codes: 1 / n, 1.5 times that when dotted.
double noteWholes(const QString& longcode, const QString& futen);

// Nearest whole number, an exact half going to the even neighbour, whatever the
// floating-point rounding mode is.
double roundHalfEven(double x);

} // namespace kelvitan
