#pragma once

#include <QString>

namespace kelvitan {

// The SoundFont the built-in synth would load: the given file if it exists (no
// search then, since the user asked for that one), else FluidSynth's own default,
// else a General MIDI SoundFont in the system's SoundFont folders. Empty if none.
QString findSoundFont(const QString& explicitPath);

} // namespace kelvitan
