#pragma once

#include "midiapi/midioutput.h"
#include "midiapi/soundfontlookup.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kelvitan {

struct SynthOptions {
    QString soundfont; // empty: search the usual places
    bool audio = true; // false: no audio driver, the caller renders with render()
    int sampleRate = 48000;
    // The program channel 1 starts with. Its samples are read with the
    // SoundFont, so the first program change finds them ready.
    int firstProgram = 0;
    // The frames PulseAudio buffers for the synth, to begin with: after a
    // dropout the buffer grows, unless the user fixed its size. JACK runs at
    // its server's period, ALSA at its own small buffer.
    int pulseBufferFrames = kDefaultPulseBuffer;
    bool pulseBufferFixed = false;
    // Without an audio driver, render() too writes zeros while nothing sounds,
    // as the PulseAudio output always does.
    bool restWhenSilent = false;
    // Reads the SoundFont whole at open, as FluidSynth does, instead of each
    // program when first chosen.
    bool wholeSoundFont = false;
    static constexpr int kDefaultPulseBuffer = 1024;
    static constexpr int kMinPulseBuffer = 64;
    static constexpr int kMaxPulseBuffer = 4096;
};

struct PulseState;

// The built-in synthesizer: FluidSynth with a General MIDI SoundFont, playing
// through the first audio output that opens: a JACK server already running
// (the low-latency path), else PulseAudio (a stream of its own that renders on
// the server's request), else ALSA.
class FluidSynthOutput final : public MidiOutput {
  public:
    explicit FluidSynthOutput(SynthOptions options = {});
    ~FluidSynthOutput() override;
    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    // Starts making the synth and reading the SoundFont on a worker thread, so
    // that open() finds them ready; open() works without it as well.
    void prepare() override;
    bool preparing() const override;
    void whenPrepared(std::function<void()> done) override;
    int deviceCount() override;
    // Messages sent between prepare() and open() are kept (the first few hundred)
    // and reach the synth once it is open: a key pressed while the SoundFont
    // loads still sounds.
    OpenResult open() override;
    void send(std::uint32_t message) override;
    void reset() override;
    void close() override;
    long outputLatency() const override;
    void setStatusListener(std::function<void()> listener) override;

    QString soundfontPath() const;
    // True while the SoundFont is read a program at a time (as chosen), false
    // once read whole, or before open.
    bool readsProgramsAsChosen() const;
    // The audio driver that opened; empty without one.
    QString driverName() const;
    // The driver's buffering as the sound server was given it.
    int bufferFrames() const;
    double bufferLatencyMs() const;
    // The PulseAudio stream now: its buffer, latency, growth, connection.
    // Phase Closed when another driver plays.
    PulseState pulseState() const;
    // Without an audio driver: the next frames of sound, interleaved stereo.
    // Empty while not open or while a driver renders.
    std::vector<float> render(int frames);
    // True while nothing sounds and the synth is not rendered (zeros go out).
    bool resting() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kelvitan
