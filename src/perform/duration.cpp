/*
 * Turns length codes into milliseconds or whole notes, both reading the number and the dot alike.
 */
#include "duration.h"

#include "score/fumendata.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelvitan {

double roundHalfEven(double x) {
    const double below = std::floor(x);
    const double frac = x - below;
    if (frac < 0.5)
        return below;
    if (frac > 0.5)
        return below + 1.0;
    // An exact half: 2.5 has the even 2 below it and stays there, 3.5 goes up to 4.
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

int noteDurationMs(int baseDuration, const QString& longcode, const QString& futen) {
    int n = lengthNumber(longcode);
    if (n <= 0)
        n = 4;
    // Divided as double, so a half reaches the rounding: 3000 with n = 8, dotted, is 562.5 and
    // becomes 562.
    double d = static_cast<double>(std::max(baseDuration, 0)) / n;
    if (futen == QLatin1String("1"))
        d *= 1.5;
    // Only a scroll bar far beyond its range could get here; the cast must not overflow.
    return static_cast<int>(std::min(roundHalfEven(d), static_cast<double>(INT_MAX)));
}

double noteWholes(const QString& longcode, const QString& futen) {
    int n = lengthNumber(longcode);
    if (n <= 0)
        n = 4;
    const double w = 1.0 / n;
    return futen == QLatin1String("1") ? w * 1.5 : w;
}

} // namespace kelvitan
