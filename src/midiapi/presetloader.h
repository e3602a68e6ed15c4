#pragma once

#include "midiapi/soundfontcut.h"

#include <QByteArray>
#include <bitset>
#include <cstdint>
#include <fluidsynth.h>
#include <memory>

namespace kelvitan {

struct FluidLibrary;

// Gives a synth its SoundFont one program number at a time, each the first time
// a program change asks for it (see SoundFontCut): the program the window
// starts with sounds without waiting for the presets of the other 127. Each
// program's presets, of every bank, come as one SoundFont of their own, so
// FluidSynth finds the same preset, or the same substitute, as in the whole file.
// Samples are read as before, when a preset is chosen, and shared between them.
class PresetLoader {
  public:
    // Installs the loader on a synth that has no SoundFont yet; nullptr when the
    // file cannot be cut, and the synth then reads it whole.
    static std::unique_ptr<PresetLoader> install(const FluidLibrary& fl, fluid_settings_t* settings,
                                                 fluid_synth_t* synth, const QByteArray& path);

    // Loads the presets of this program number unless they are in already.
    // The id of their SoundFont, 0 when the file has none, FLUID_FAILED when
    // they could not be cut, the file has changed since, or FluidSynth refused them.
    int load(int program);
    // What a program change to this program may choose: its own presets, and
    // the substitutes FluidSynth falls back on (bank 0's and the drum kit's
    // program 0) unless the change is on a melodic channel in bank 0, where
    // the file has the program. False when one of them failed to load.
    bool loadForProgramChange(int program, bool melodicInBankZero);
    // When FluidSynth refused a cut, its own loader read the file whole
    // instead: that SoundFont's id, to be used from then on; 0 until then.
    int wholeFont() const { return wholeFont_; }

    // The file as it was when its presets were read: a cut is made only from that.
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

  private:
    PresetLoader(const FluidLibrary& fl, fluid_synth_t* synth, QByteArray path, SoundFontCut cut,
                 Stamp stamp);

    const FluidLibrary& fl_;
    fluid_synth_t* synth_;
    QByteArray path_;
    SoundFontCut cut_;
    Stamp stamp_;
    std::bitset<128> loaded_;
    int ids_[128] = {};
    int wholeFont_ = 0;
};

} // namespace kelvitan
