/*
 * Turns arbitrary bytes into a SoundFont and aborts as soon as a cut breaks a rule, which is how
 * the fuzzer learns of a failure. Each cut is copied out, parsed afresh and cut once more, so
 * reading and cutting check each other.
 */
#include "midiapi/soundfontcut.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kelvitan;

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}

SoundFontCut::ReadAt readerOf(const std::uint8_t* data, std::size_t size) {
    return [data, size](std::uint64_t at, char* into, std::size_t n) {
        // Testing at first keeps size - at from wrapping, and at + n is never formed: with size 10
        // and at 8, n = 2 passes and 3 fails.
        if (at > size || n > size - at)
            return false;
        std::memcpy(into, data + at, n);
        return true;
    };
}
} // namespace

// Reads any bytes as a SoundFont and cuts every program it names. Whatever is
// cut must read back as a SoundFont that cuts again to itself, within its bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SoundFontCut::ReadAt original = readerOf(data, size);
    const std::optional<SoundFontCut> font = SoundFontCut::read(size, original);
    if (!font)
        return 0;
    // Programs 0 to 127 are skipped when the font lacks them; 128 is tried regardless, so an empty
    // result from cut is no failure.
    for (int program = 0; program < 129; ++program) {
        if (program < 128 && !font->hasProgram(program))
            continue;
        const std::optional<CutFile> cut = font->cut(program);
        if (!cut)
            continue;
        check(cut->kept <= size);
        std::string bytes(cut->size(), '\0');
        check(SoundFontCut::readCut(*cut, original, 0, bytes.data(), bytes.size()));
        char past = 0;
        check(!SoundFontCut::readCut(*cut, original, bytes.size(), &past, 1));
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const std::optional<SoundFontCut> again =
            SoundFontCut::read(bytes.size(), readerOf(b, bytes.size()));
        check(again.has_value());
        check(again->hasProgram(program) == font->hasProgram(program));
        check(!again->presetOutside(program));
        const std::optional<CutFile> twice = again->cut(program);
        check(twice && twice->presetSection == cut->presetSection);
    }
    return 0;
}
