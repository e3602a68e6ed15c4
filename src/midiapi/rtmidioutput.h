#pragma once

#include "midiapi/midioutput.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kelvitan {

// A system MIDI port (ALSA sequencer, JACK, ...) through RtMidi, for users who
// play through their own synthesizer.
class RtMidiOutput final : public MidiOutput {
  public:
    // An existing port whose name is `name` or contains it.
    static std::unique_ptr<RtMidiOutput> forPort(const QString& name);
    // A new port of this program that other programs connect to.
    static std::unique_ptr<RtMidiOutput> virtualPort(const QString& name);
    // Every output port of every MIDI system, as "System: port name".
    static QStringList listPorts();

    ~RtMidiOutput() override;
    RtMidiOutput(const RtMidiOutput&) = delete;
    RtMidiOutput& operator=(const RtMidiOutput&) = delete;

    // The ports matching the name; 1 for a virtual port.
    int deviceCount() override;
    OpenResult open() override;
    void send(std::uint32_t message) override;
    void reset() override;
    void close() override;

    // The port that opened, as listPorts() names it; empty while closed.
    QString openedPort() const;
    // Messages of floods that were never sent (see MidiPacer).
    std::uint64_t droppedMessages() const;

  private:
    struct Impl;
    explicit RtMidiOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace kelvitan
