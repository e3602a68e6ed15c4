// The hand-over socket under attack: the time from a key event posted to the main
// window to its note on, while other threads keep clients on the socket that send half
// a message and fall silent, or flood it with rubbish; and the time a second copy waits
// for the running one, and until the running one has the file.
#include "app/handover.h"
#include "app/help.h"
#include "app/mainwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "standins.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using kelvitan::bench::NoHelp;
using kelvitan::bench::percentile;
using kelvitan::bench::SilentPrompter;

namespace {

// Measures how soon a key press becomes a note on, and how long a second copy needs to hand over
// its file, while two threads keep the hand-over socket busy. This output wraps the synthesizer:
// the key timer sets postedAt and pending before it posts a press, and the next sounding note on
// passing through send records the time and clears pending. main first runs the presses through
// the event loop, then ten hand-overs one after another, and only then stops the threads and
// prints the figures.
class TimedOutput final : public MidiOutput {
  public:
    explicit TimedOutput(MidiOutput& inner) : inner_(inner) {}
    int deviceCount() override { return inner_.deviceCount(); }
    OpenResult open() override { return inner_.open(); }
    void send(std::uint32_t m) override {
        // Passed on first, so the synthesizer's own handling counts in the time.
        inner_.send(m);
        // The third byte is the velocity, and a note on with velocity 0 means a note off in MIDI.
        // With pending, only the first note after a press is counted.
        if ((m & 0xF0u) == 0x90u && (m >> 16) != 0 && pending) {
            us.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - postedAt).count());
            pending = false;
        }
    }
    void reset() override { inner_.reset(); }
    void close() override { inner_.close(); }
    Clock::time_point postedAt{};
    bool pending = false;
    std::vector<double> us;

  private:
    MidiOutput& inner_;
};

// Gives a connected descriptor that the caller must close, or -1 with nothing left open.
int connectTo(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The address was zeroed, so the path
    // always ends in a zero byte.
    std::memcpy(
        addr.sun_path, path.constData(),
        std::min<std::size_t>(static_cast<std::size_t>(path.size()), sizeof addr.sun_path - 1));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Half a message and silence, again and again, as many at once as the running copy
// serves; or a megabyte without an end.
void attack(const QByteArray& path, bool flood, const std::atomic<bool>& stop) {
    const QByteArray rubbish(1 << 20, 'x');
    std::vector<int> open;
    while (!stop) {
        const int fd = connectTo(path);
        if (fd < 0) {
            // A short pause before the next try, so that a refused connection does not turn into a
            // busy loop.
            std::this_thread::sleep_for(1ms);
            continue;
        }
        // With MSG_DONTWAIT the flood sends what the socket buffer takes at once and closes,
        // instead of waiting for the reader.
        if (flood) {
            (void)!::send(fd, rubbish.constData(), static_cast<std::size_t>(rubbish.size()),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
        } else {
            (void)!::send(fd, "/tmp/ha", 7, MSG_NOSIGNAL);
            open.push_back(fd);
            // The 17th connection pushes out the oldest, so 16 silent ones stay open between
            // rounds.
            if (open.size() > 16) {
                ::close(open.front());
                open.erase(open.begin());
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    for (int fd : open)
        ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SynthOptions synthOptions;
    synthOptions.audio = false;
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

    QTemporaryDir dir;
    HandOver handOver(dir.filePath(QStringLiteral("socket")));
    // Must succeed before the threads start, as they connect to this socket by its path.
    if (!handOver.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const QString score = dir.filePath(QStringLiteral("song.txt"));
    {
        // The inner block closes the file, and so writes it out, before any copy hands it over.
        QFile f(score);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("kelvitan\r\n  3600bench\r\nE04  a\r\nenddata\r\n");
    }
    Clock::time_point handedAt{};
    QObject::connect(&handOver, &HandOver::fileHanded, &window, [&](const QString& path) {
        // Stamped before openFile, so loading the score is not part of the arrival time.
        handedAt = Clock::now();
        window.openFile(path);
    });

    // At least 10 presses, also when the argument is not a number; 500 without one.
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    std::atomic<bool> stop{false};
    const QByteArray path = QFile::encodeName(handOver.name());
    // Each thread gets its own copy of path but a reference to the one stop flag, which therefore
    // has to outlive both.
    std::thread silent(attack, path, false, std::cref(stop));
    std::thread flood(attack, path, true, std::cref(stop));

    // A key every 4 ms, through the event loop as the window system's keys come.
    int sent = 0;
    QTimer keys;
    keys.setInterval(4);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        const int key = (sent % 2) ? Qt::Key_E : Qt::Key_R;
        if (sent % 2 == 0 && sent > 0)
            QCoreApplication::postEvent(
                window.windowHandle(),
                new QKeyEvent(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier));
        // Set before the press is posted, so the wait in the event queue is included. The printed
        // n counts notes that sounded, which can be fewer than the presses.
        out.postedAt = Clock::now();
        out.pending = true;
        // Goes to the QWindow behind the widget, which exists because the window was shown
        // earlier.
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
        // At 4 ms a key, 500 presses take about two seconds.
        if (++sent >= presses)
            app.quit();
    });
    keys.start();
    app.exec();
    keys.stop();

    // Second copies, one after another, while the attack goes on.
    std::vector<double> waitMs;
    std::vector<double> arriveMs;
    for (int i = 0; i < 10; ++i) {
        // Cleared each round, so that an arrival from the round before is not taken for this one.
        handedAt = {};
        std::atomic<int> done{0};
        const auto t0 = Clock::now();
        Clock::time_point senderEnd{};
        // A thread of Qt's, as the sender's socket wants one.
        std::unique_ptr<QThread> copy(QThread::create([&] {
            HandOver::send(score, 800ms, handOver.name());
            senderEnd = Clock::now();
            done = 1;
        }));
        copy->start();
        // The hand-over is received on this thread, so its events must be processed while the
        // sender runs. The loop ends when the sender is done and the file has arrived, or after 3
        // s.
        while (!done || handedAt == Clock::time_point{}) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (Clock::now() - t0 > 3s)
                break;
        }
        // The sender writes to locals of this round by reference, so it must have finished before
        // senderEnd is read and the round ends.
        copy->wait();
        waitMs.push_back(std::chrono::duration<double, std::milli>(senderEnd - t0).count());
        // Only files that arrived get a time, while waitMs gets one every round; the two sizes
        // give the printed arrival count.
        if (handedAt != Clock::time_point{})
            arriveMs.push_back(std::chrono::duration<double, std::milli>(handedAt - t0).count());
    }
    // The flag comes before the joins, because both threads loop until they see it.
    stop = true;
    silent.join();
    flood.join();

    // percentile takes a fraction here, and 1.0 asks for the largest value.
    std::printf("key-to-note-on under attack  median %.0f us  p99 %.0f us  max %.0f us  (n=%zu)\n",
                percentile(out.us, 0.5), percentile(out.us, 0.99), percentile(out.us, 1.0),
                out.us.size());
    std::printf("second copy waits  median %.1f ms  max %.1f ms; file in window  median %.1f ms  "
                "(%zu of %zu arrived)\n",
                percentile(waitMs, 0.5), percentile(waitMs, 1.0), percentile(arriveMs, 0.5),
                arriveMs.size(), waitMs.size());
    return 0;
}
