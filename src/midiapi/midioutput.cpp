/*
 * Splits a packed message and derives its length from the status's upper nibble: 0x403C90 gives
 * status 0x90, data 0x3C and 0x40, size 3.
 */
#include "midioutput.h"

namespace kelvitan {

ShortMessageBytes unpackShortMessage(std::uint32_t message) {
    ShortMessageBytes b;
    b.status = static_cast<std::uint8_t>(message & 0xFF);
    // The 0x7F mask drops bit 7, so data stays within 0-127.
    b.data1 = static_cast<std::uint8_t>((message >> 8) & 0x7F);
    b.data2 = static_cast<std::uint8_t>((message >> 16) & 0x7F);
    switch (b.status & 0xF0) {
    case 0xC0:
    case 0xD0:
        b.size = 2;
        break;
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        b.size = 3;
        break;
    default:
        b.size = 0; // system messages are never sent as short messages here
        break;
    }
    return b;
}

} // namespace kelvitan
