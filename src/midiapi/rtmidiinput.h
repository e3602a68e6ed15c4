#pragma once

#include "midiapi/midiinput.h"

#include <chrono>
#include <memory>

namespace kelvitan {

// Input ports of the system's MIDI (ALSA sequencer, JACK, ...) through RtMidi.
// Only note messages matter: RtMidi drops SysEx, timing and active sensing.
class RtMidiInput final : public MidiInput {
  public:
    explicit RtMidiInput(QObject* parent = nullptr);
    ~RtMidiInput() override;
    RtMidiInput(const RtMidiInput&) = delete;
    RtMidiInput& operator=(const RtMidiInput&) = delete;

    static QStringList listPorts();

    QStringList ports() override { return listPorts(); }
    OpenResult open(const QString& name) override;
    void close() override;
    QString openedPort() const override;

    // RtMidi says nothing when a port goes away; the open port is looked for this often.
    static constexpr std::chrono::milliseconds kWatchInterval{500};

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kelvitan
