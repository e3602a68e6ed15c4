// Time from a key event entering the main window to the built-in synth's note on,
// over 1000 presses, through the real window, key filter and live play.
#include "app/help.h"
#include "app/mainwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "sound/midimsg.h"
#include "standins.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;

using kelvitan::bench::NoHelp;
using kelvitan::bench::percentile;
using kelvitan::bench::SilentPrompter;

namespace {

// Forwards to the real synth and notes when a note on has been handed to it.
class TimedOutput final : public MidiOutput {
  public:
    explicit TimedOutput(MidiOutput& inner) : inner_(inner) {}
    int deviceCount() override { return inner_.deviceCount(); }
    OpenResult open() override { return inner_.open(); }
    void send(std::uint32_t m) override {
        inner_.send(m);
        if ((m & 0xF0u) == 0x90u && (m >> 16) != 0)
            noteOnAt = Clock::now();
    }
    void reset() override { inner_.reset(); }
    void close() override { inner_.close(); }
    Clock::time_point noteOnAt{};

  private:
    MidiOutput& inner_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SynthOptions synthOptions;
    synthOptions.audio = false; // the synth itself, without waiting on a sound server
    FluidSynthOutput synth(synthOptions);
    TimedOutput out(synth);
    SilentPrompter prompter;
    DialogFileChooser chooser;
    EventLoopClock clock;
    NoHelp help;
    Platform p{&out, &prompter, &chooser, &clock, &help, {}, nullptr, {}};
    MainWindow window(p);
    window.startup();
    window.show();
    QCoreApplication::processEvents();

    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(presses));
    for (int i = 0; i < presses; ++i) {
        const int key = (i % 2) ? Qt::Key_E : Qt::Key_R; // a new key each time sounds
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        const auto t0 = Clock::now();
        QCoreApplication::sendEvent(window.windowHandle(), &down);
        us.push_back(std::chrono::duration<double, std::micro>(out.noteOnAt - t0).count());
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &up);
    }
    std::printf("key-to-note-on  median %.1f us  p99 %.1f us  (n=%d, synth %s)\n",
                percentile(us, 0.5), percentile(us, 0.99), presses,
                synth.soundfontPath().toLocal8Bit().constData());
    return 0;
}
