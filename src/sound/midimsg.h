#pragma once

#include <cstdint>

namespace kelvitan::midimsg {

// All on channel 1, packed as one 32-bit short message.
constexpr std::uint32_t noteOn(int note) {
    return static_cast<std::uint32_t>(note) * 256u + 0x790090u;
}
// A key played on a MIDI keyboard keeps its own velocity.
constexpr std::uint32_t noteOn(int note, int velocity) {
    return static_cast<std::uint32_t>(velocity) * 65536u + static_cast<std::uint32_t>(note) * 256u +
           0x90u;
}
constexpr std::uint32_t noteOff(int note) {
    return static_cast<std::uint32_t>(note) * 256u + 0x90u;
}
constexpr std::uint32_t allSoundOff = 0x000078B0u;
constexpr std::uint32_t programChange(int program) {
    return static_cast<std::uint32_t>(program) * 256u + 0xC0u;
}

} // namespace kelvitan::midimsg
