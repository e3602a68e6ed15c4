#pragma once

#include <QString>
#include <array>

namespace kelvitan {

struct Instrument {
    const char* name; // menu item name
    QString caption;
    int program;
};

// The organ is program 3 counted from 0 on purpose: that is the sound the
// program has always had, not one of the GM organs.
inline const std::array<Instrument, 3>& instruments() {
    static const std::array<Instrument, 3> table{{
        {"organ", QStringLiteral("オルガン"), 3},
        {"piano", QStringLiteral("ピアノ"), 0},
        {"guiter", QStringLiteral("ギター"), 24},
    }};
    return table;
}

} // namespace kelvitan
