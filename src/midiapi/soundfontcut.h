#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvitan {

// A SoundFont 2 file cut down to the presets of one program number. FluidSynth
// reads a General MIDI SoundFont's presets all at once, which takes it 25 ms for
// FluidR3_GM, while a cut to one program takes 0.2 ms; so the synth can sound
// before the rest is read. A cut keeps the file's first bytes (its information
// and every sample) as they stand and replaces only the preset section, which
// comes last: sample positions, and the sample data read, are the original's.
//
// A cut file is the original's first keptBytes() with the RIFF size patched,
// then the new preset section.
struct CutFile {
    std::uint64_t kept = 0;
    std::string presetSection;

    std::uint64_t size() const { return kept + presetSection.size(); }
};

class SoundFontCut {
  public:
    // Reads `size` bytes at `offset` of a file; false when it cannot.
    using ReadAt = std::function<bool(std::uint64_t offset, char* into, std::size_t size)>;

    // Nullopt when the file is not laid out as a cut needs (the samples before
    // the presets, sizes that add up) or its preset section's lists are not whole:
    // the caller then lets FluidSynth read the file whole, as it always could.
    static std::optional<SoundFontCut> read(std::uint64_t fileSize, const ReadAt& readAt);

    bool hasProgram(int program) const;
    bool hasPreset(int bank, int program) const;
    // A preset of the file that a cut to this program leaves out, as
    // (bank, program); nullopt when every preset has this program.
    std::optional<std::pair<int, int>> presetOutside(int program) const;
    // The presets with this program number, in every bank and in the file's
    // order, with the instruments and samples they use. Nullopt when one of
    // their records points outside its list.
    std::optional<CutFile> cut(int program) const;

    // Reads from a cut file as ReadAt does, taking the kept bytes from the original.
    static bool readCut(const CutFile& cut, const ReadAt& original, std::uint64_t offset,
                        char* into, std::size_t size);

  private:
    SoundFontCut() = default;

    std::uint64_t kept_ = 0;
    // The preset section's nine lists, each with its terminal record.
    std::string phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
};

} // namespace kelvitan
