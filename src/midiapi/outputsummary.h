#pragma once

#include <QString>

namespace kelvitan {

class MidiOutput;
struct PulseState;

// The output in use and the sound it buffers, as the status bar shows it; empty
// for an output that says nothing of itself.
QString outputSummary(const MidiOutput& out);

// The built-in synthesizer's part of it: its audio driver, as FluidSynth names
// it (empty while none plays), with the frames and milliseconds it was given.
QString synthSummary(const QString& driver, int frames, double latencyMs);

// The same for the PulseAudio stream: the buffer granted and the latency the
// server measures (the request's until it has), whether it grew after a
// dropout, or that the server is gone and awaited.
QString pulseSummary(const PulseState& state);

} // namespace kelvitan
