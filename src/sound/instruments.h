#pragma once

#include <QString>
#include <array>

namespace kelvitan {

struct Instrument {
    const char* name; // menu item name
    QString caption;
    int program;
};

// General MIDI programs counted from 0. The organ is the Reed Organ, the organ
// of school music rooms; its tone holds as long as the key does.
inline const std::array<Instrument, 3>& instruments() {
    static const std::array<Instrument, 3> table{{
        {"organ", QStringLiteral("オルガン"), 20},
        {"piano", QStringLiteral("ピアノ"), 0},
        {"guiter", QStringLiteral("ギター"), 24},
    }};
    return table;
}

} // namespace kelvitan
