#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace kelvitan {

// Result of opening an output: on failure, a text the user can read.
struct OpenResult {
    bool ok = false;
    QString error;
};

// The one MIDI output of the program, in MIDI terms only. Backends keep their
// library headers in their .cpp files.
class MidiOutput {
  public:
    virtual ~MidiOutput() = default;
    // May begin the slow part of opening early; nothing is heard before open().
    virtual void prepare() {}
    // 0 means there is nothing to open (for the built-in synth: no SoundFont).
    virtual int deviceCount() = 0;
    virtual OpenResult open() = 0;
    // True while what prepare() began still runs, so open() would wait for it.
    virtual bool preparing() const { return false; }
    // `done` is called once, on any thread, when what prepare() began is over:
    // at once when nothing runs. An empty function takes a waiting one back;
    // once that returns, the old one is not called any more.
    virtual void whenPrepared(std::function<void()> done) {
        if (done)
            done();
    }
    // A packed short message: status in bits 0-7, data 1 in 8-15, data 2 in 16-23.
    virtual void send(std::uint32_t message) = 0;
    virtual void reset() = 0;
    virtual void close() = 0;
    // How long a sent note takes to be heard beyond the send itself, in
    // microseconds: the sound server's latency for the built-in synth, 0 for
    // a MIDI port (the instrument behind it is not known).
    virtual long outputLatency() const { return 0; }
    // Called, on any thread, when what the output says of itself changes (a
    // sound server lost or back, a buffer grown). One listener at a time.
    virtual void setStatusListener(std::function<void()>) {}
};

// Splits a packed short message into its bytes; how many bytes the status implies.
struct ShortMessageBytes {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    int size = 0;
};
ShortMessageBytes unpackShortMessage(std::uint32_t message);

// Sends nowhere: used when there is no device or opening failed.
class NullMidiOutput final : public MidiOutput {
  public:
    int deviceCount() override { return 0; }
    OpenResult open() override { return {false, QStringLiteral("no MIDI output")}; }
    void send(std::uint32_t) override {}
    void reset() override {}
    void close() override {}
};

} // namespace kelvitan
