#pragma once

#include "midiapi/filechooser.h"
#include "midiapi/midiinput.h"
#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace kelvitan::test {

// Records what the program sends, with the fake time of each send when a clock is attached.
class RecordingMidiOutput final : public MidiOutput {
  public:
    struct Sent {
        std::uint32_t message;
        std::int64_t atMs;
    };
    int devices = 1;
    OpenResult openResult{true, {}};
    std::vector<std::uint32_t> messages;
    std::vector<Sent> timed;
    int resets = 0;
    int closes = 0;
    int opens = 0;
    std::function<std::int64_t()> clockMs;

    int deviceCount() override { return devices; }
    OpenResult open() override {
        ++opens;
        return openResult;
    }
    void send(std::uint32_t m) override {
        messages.push_back(m);
        timed.push_back({m, clockMs ? clockMs() : 0});
    }
    void reset() override { ++resets; }
    void close() override { ++closes; }
    std::int64_t latencyUs = 0;
    long outputLatency() const override { return static_cast<long>(latencyUs); }

    // A synth still loading its SoundFont: finishPreparing() ends the loading.
    bool stillPreparing = false;
    std::function<void()> onPrepared;
    bool preparing() const override { return stillPreparing; }
    void whenPrepared(std::function<void()> done) override {
        if (stillPreparing)
            onPrepared = std::move(done);
        else if (done)
            done();
    }
    void finishPreparing() {
        stillPreparing = false;
        if (auto done = std::exchange(onPrepared, {}))
            done();
    }
};

// Answers questions from a script (Yes when the script runs out) and keeps every text shown.
class ScriptedPrompter final : public Prompter {
  public:
    QStringList reports;
    QStringList questions;
    std::deque<bool> answers;
    std::function<void(const QString&)> onReport;
    std::function<void(const QString&)> onAsk; // while the question is open

    void report(const QString& text) override {
        reports << text;
        if (onReport)
            onReport(text);
    }
    // The extra button of each report that had one; chooseButton answers them.
    QStringList buttons;
    bool chooseButton = false;
    bool reportWithButton(const QString& text, const QString& button) override {
        buttons << button;
        report(text);
        return chooseButton;
    }
    bool ask(const QString& text) override {
        questions << text;
        if (onAsk)
            onAsk(text);
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

class ScriptedFileChooser final : public FileChooser {
  public:
    struct Call {
        QString title, descriptions, patterns, initialName;
        bool save = false; // the chooser of a file to write
    };
    std::deque<QString> paths; // empty text = cancel
    std::vector<Call> calls;

    QString filedialog(QWidget*, const QString& title, const QString& descriptions,
                       const QString& patterns, const QString& initialName) override {
        calls.push_back({title, descriptions, patterns, initialName, false});
        return next();
    }
    QString savedialog(QWidget*, const QString& title, const QString& descriptions,
                       const QString& patterns, const QString& suggestedName) override {
        calls.push_back({title, descriptions, patterns, suggestedName, true});
        return next();
    }

  private:
    QString next() {
        if (paths.empty())
            return {};
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

// A MIDI keyboard from a script: its ports, and the bytes it plays, which take
// the real input's path (parsed, then queued to the window's thread).
class ScriptedMidiInput final : public MidiInput {
  public:
    QStringList available;
    QString opened;
    QStringList openCalls;

    QStringList ports() override { return available; }
    OpenResult open(const QString& name) override;
    void close() override { opened.clear(); }
    QString openedPort() const override { return opened; }

    void play(const std::vector<std::uint8_t>& bytes) { received(bytes.data(), bytes.size()); }
    // The keyboard unplugged: its port goes, and the input says so, as a backend does.
    void unplug();
};

// Time that moves only when the program waits: a test of many notes runs at once.
class FakeClock final : public NoteClock {
  public:
    time_point t{};
    // Called when a wait begins, with the wait's start and end in ms; tests use it
    // to act "during" a note (for instance post an Esc release).
    std::function<void(std::int64_t fromMs, std::int64_t toMs)> duringWait;
    std::vector<std::int64_t> waitsMs;
    int pendingPasses = 0;

    std::int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    time_point now() override { return t; }
    void waitUntil(time_point deadline) override {
        const auto from = ms();
        if (deadline > t)
            t = deadline;
        waitsMs.push_back(ms() - from);
        if (duringWait)
            duringWait(from, ms());
    }
    void runPendingEvents() override;
};

} // namespace kelvitan::test
