// Time from a MIDI input callback receiving a note on to the built-in synth's
// note on, over 1000 notes, through the real window: the bytes are parsed on
// the callback's thread, queued to the window's event loop, and played by the
// same path as the computer's keys. The callback runs on a thread of its own,
// as RtMidi's does, while the window thread sleeps in its event loop.
#include "app/help.h"
#include "app/mainwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/midiinput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "standins.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;

using kelvitan::bench::NoHelp;
using kelvitan::bench::percentile;
using kelvitan::bench::SilentPrompter;

namespace {

// Forwards to the real synth and notes when each note on has been handed to it.
class TimedOutput final : public MidiOutput {
  public:
    TimedOutput(MidiOutput& inner, std::size_t notes) : at(notes), inner_(inner) {}
    int deviceCount() override { return inner_.deviceCount(); }
    OpenResult open() override { return inner_.open(); }
    void send(std::uint32_t m) override {
        inner_.send(m);
        if ((m & 0xF0u) == 0x90u && (m >> 16) != 0 && count < at.size()) {
            at[count] = Clock::now();
            count.fetch_add(1, std::memory_order_release);
        }
    }
    void reset() override { inner_.reset(); }
    void close() override { inner_.close(); }

    std::vector<Clock::time_point> at;
    std::atomic<std::size_t> count{0};

  private:
    MidiOutput& inner_;
};

// What the backend's callback does with a message, called from the test's thread.
class CallbackInput final : public MidiInput {
  public:
    QStringList ports() override { return {}; }
    OpenResult open(const QString&) override { return {true, {}}; }
    void close() override {}
    QString openedPort() const override { return {}; }
    void callback(std::uint8_t status, std::uint8_t note, std::uint8_t velocity) {
        const std::uint8_t bytes[3] = {status, note, velocity};
        received(bytes, 3);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int notes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    SynthOptions synthOptions;
    synthOptions.audio = false; // the synth itself, without waiting on a sound server
    FluidSynthOutput synth(synthOptions);
    TimedOutput out(synth, static_cast<std::size_t>(notes));
    SilentPrompter prompter;
    DialogFileChooser chooser;
    EventLoopClock clock;
    NoHelp help;
    CallbackInput input;
    Platform p;
    p.output = &out;
    p.prompter = &prompter;
    p.chooser = &chooser;
    p.clock = &clock;
    p.help = &help;
    p.input = &input;
    MainWindow window(p);
    window.startup();
    window.show();
    QCoreApplication::processEvents();
    out.count = 0;

    std::vector<Clock::time_point> sent(static_cast<std::size_t>(notes));
    bool finished = true;
    std::thread keyboard([&] {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // A new note each time, so each one sounds; a few ms apart, as played.
            const auto note = static_cast<std::uint8_t>(60 + i % 12);
            sent[i] = Clock::now();
            input.callback(0x90, note, 100);
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while (out.count.load(std::memory_order_acquire) <= i) {
                if (Clock::now() > deadline) {
                    finished = false;
                    break;
                }
                std::this_thread::yield();
            }
            if (!finished)
                break;
            input.callback(0x80, note, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    keyboard.join();
    if (!finished) {
        std::fprintf(stderr, "a note on never reached the synth\n");
        return 1;
    }

    std::vector<double> us;
    us.reserve(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        us.push_back(std::chrono::duration<double, std::micro>(out.at[i] - sent[i]).count());
    std::printf("midi-callback-to-note-on  median %.1f us  p99 %.1f us  (n=%d, synth %s)\n",
                percentile(us, 0.5), percentile(us, 0.99), notes,
                synth.soundfontPath().toLocal8Bit().constData());
    return 0;
}
