#pragma once

#include "midiapi/midioutput.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelvitan {

// One note message of a played keyboard; velocity 0 is a release.
struct MidiNote {
    int note = 0;
    int velocity = 0;
    // When it came in on the backend's thread: the player's time, whatever
    // the window's thread was doing then. Not part of what was played.
    std::chrono::steady_clock::time_point at{};
    friend bool operator==(const MidiNote& a, const MidiNote& b) {
        return a.note == b.note && a.velocity == b.velocity;
    }
};

// Reads note messages out of a MIDI byte stream, one byte at a time: running
// status, a note on with velocity 0 as a release, any channel. Real-time bytes
// (clock, active sensing) may come anywhere and are skipped; every other
// message (controllers, pitch bend, SysEx, ...) is read past and dropped.
class NoteParser {
  public:
    std::optional<MidiNote> push(std::uint8_t byte);
    void reset() { *this = NoteParser(); }

  private:
    std::uint8_t status_ = 0; // 0: no running status
    std::uint8_t first_ = 0;
    bool haveFirst_ = false;
};

// The keyboard side of MIDI: one input port at a time. Bytes come in on the
// backend's own thread; the notes come out as signals on the thread this
// object lives on (the window's), always through the event loop.
class MidiInput : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Every input port of every MIDI system, as "System: port name".
    virtual QStringList ports() = 0;
    // The port named `name`, or else the one whose name contains it.
    virtual OpenResult open(const QString& name) = 0;
    virtual void close() = 0;
    // The port that opened, as ports() names it; empty while closed.
    virtual QString openedPort() const = 0;
    // The clock a note's receipt is read on, from the backend's thread: the
    // performances' own (the steady clock unless a test has its own).
    void setReceiptClock(std::function<std::chrono::steady_clock::time_point()> now) {
        now_ = std::move(now);
    }

  signals:
    void note(kelvitan::MidiNote played);
    // The open port went away (keyboard unplugged); the input is closed.
    void lost();

  protected:
    // From any one thread at a time: a message (or part of a stream) received.
    void received(const std::uint8_t* bytes, std::size_t size);
    // Forgets a message cut off by closing, so a new port starts clean.
    void restart() { parser_.reset(); }

  private:
    NoteParser parser_;
    std::function<std::chrono::steady_clock::time_point()> now_;
};

// No ports at all: the program without MIDI input.
class NullMidiInput final : public MidiInput {
  public:
    using MidiInput::MidiInput;
    QStringList ports() override { return {}; }
    OpenResult open(const QString& name) override;
    void close() override {}
    QString openedPort() const override { return {}; }
};

// How a port that is not there is told: the name and the ports there are.
QString inputPortMissing(const QString& name, const QStringList& available);

} // namespace kelvitan

Q_DECLARE_METATYPE(kelvitan::MidiNote)
