// How far the offsets a timed run records are from the true ones, for key
// presses sent through XTEST at known times, and how late the run's clicks go
// out. Run under an X server (bench/timed_keys.sh starts Xvfb and the loads).
//
// usage: bench_timedkeys [NOTES] [PAINT_MS]
//   NOTES eighth notes at a whole note of 2400 ms (300 ms each); every
//   PAINT_MS the window's event loop is kept busy that long (0: not at all),
//   as a slow repaint of the grid would.
#include "app/guidesetup.h"
#include "app/mainwindow.h"
#include "app/timedsetup.h"
#include "midiapi/filechooser.h"
#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "perform/guideoptions.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "standins.h"
#include "view/notegrid.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;
using kelvitan::bench::NoHelp;
using kelvitan::bench::percentile;
using kelvitan::bench::SilentPrompter;

namespace {

// Notes when each click went out.
class ClickTimes final : public MidiOutput {
  public:
    int deviceCount() override { return 1; }
    OpenResult open() override { return {true, {}}; }
    void send(std::uint32_t m) override {
        if ((m & 0xFFFFu) == Metronome::clickOff && (m >> 16) != 0) {
            const std::lock_guard lock(mutex);
            sent.push_back(Clock::now());
        }
    }
    void reset() override {}
    void close() override {}
    std::mutex mutex;
    std::vector<Clock::time_point> sent;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The evdev key codes plus 8 of the keys E and T, as the X server has them.
constexpr xcb_keycode_t kKeyE = 26;
constexpr xcb_keycode_t kKeyT = 28;

// The time stamps of the key presses as the X server gave them.
class StampLog final : public QObject {
  public:
    std::vector<std::uint64_t> stamps;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && watched->isWindowType())
            stamps.push_back(static_cast<QKeyEvent*>(e)->timestamp());
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int notes = argc > 1 ? std::max(8, std::atoi(argv[1])) : 200;
    const int paintMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

    ClickTimes out;
    SilentPrompter prompter;
    DialogFileChooser chooser;
    EventLoopClock clock;
    NoHelp help;
    Platform p;
    p.output = &out;
    p.prompter = &prompter;
    p.chooser = &chooser;
    p.clock = &clock;
    p.help = &help;
    MainWindow window(p);
    window.startup();
    window.show();
    window.activateWindow();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    Score& s = window.score();
    for (int k = 1; k <= notes; ++k)
        s.fumen.set(k, FumenData(k % 2 ? "E" : "T", "08", " ", " ", QString::number(k)));
    s.onpusu = notes;
    window.ops().showpage(1);
    window.practice().cmdstart()->setEnabled(true);
    window.model().hscmohanlong()->setValue(2400);
    window.guide().options().intime()->setChecked(true);
    window.guide().options().metronome()->setChecked(true);

    // The busy loop: a timer that holds the event loop, and the grid painted anew.
    QTimer busy;
    if (paintMs > 0) {
        QObject::connect(&busy, &QTimer::timeout, &window, [&window, paintMs] {
            window.grid().update();
            const auto until = Clock::now() + std::chrono::milliseconds(paintMs);
            while (Clock::now() < until) {
            }
        });
        busy.start(paintMs * 2);
    }

    StampLog stampLog;
    app.installEventFilter(&stampLog);
    std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(notes));

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    window.practice().cmdstart()->click();
    TimedRun& run = window.timed().run();
    const PassPlan plan = run.plan();

    // Each key is sent at its note's due time plus an offset spread over
    // -50 .. 50 ms, from a thread of its own, on a connection of its own.
    std::vector<double> trueOffsets(static_cast<std::size_t>(notes), 0.0);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; i < notes; ++i) {
            const double offset = std::fmod(37.0 * i, 101.0) - 50.0;
            const auto at = plan.notes[static_cast<std::size_t>(i)].due +
                            std::chrono::microseconds(static_cast<long long>(offset * 1000));
            std::this_thread::sleep_until(at - std::chrono::milliseconds(1));
            while (Clock::now() < at) {
            }
            const xcb_keycode_t key = (i + 1) % 2 ? kKeyE : kKeyT;
            const auto sent = Clock::now();
            sentAt[static_cast<std::size_t>(i)] = sent;
            xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(x);
            trueOffsets[static_cast<std::size_t>(i)] =
                ms(sent - plan.notes[static_cast<std::size_t>(i)].due);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(x);
        }
        done = true;
    });
    while (run.running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    sender.join();
    xcb_disconnect(x);

    std::vector<double> errors;
    int counted = 0;
    for (const timing::NoteTiming& n : run.tally().notes) {
        if (n.grade == timing::Grade::Missed)
            continue;
        ++counted;
        const double recorded = ms(n.offset);
        errors.push_back(std::abs(recorded - trueOffsets[static_cast<std::size_t>(n.index - 1)]));
    }
    std::vector<Clock::time_point> due;
    for (const auto& b : plan.countIn)
        due.push_back(b.at);
    for (const auto& b : plan.beats)
        due.push_back(b.at);
    std::vector<double> late;
    for (std::size_t i = 0; i < std::min(due.size(), out.sent.size()); ++i)
        late.push_back(ms(out.sent[i] - due[i]));

    // Xvfb and Xorg stamp events with CLOCK_MONOTONIC in milliseconds, the
    // steady clock here: how long the server itself took to take each press.
    std::vector<double> serverDelay;
    for (std::size_t i = 0; i < std::min(stampLog.stamps.size(), sentAt.size()); ++i) {
        const double sentMs = std::fmod(ms(sentAt[i].time_since_epoch()), 4294967296.0);
        serverDelay.push_back(static_cast<double>(stampLog.stamps[i]) + 0.5 - sentMs);
    }
    // What the program adds to the server's stamp: recorded offset against the
    // offset the stamp itself gives (to its millisecond).
    std::vector<double> added;
    for (const timing::NoteTiming& n : run.tally().notes) {
        const auto i = static_cast<std::size_t>(n.index - 1);
        if (n.grade == timing::Grade::Missed || i >= stampLog.stamps.size())
            continue;
        const double dueMs = std::fmod(ms(plan.notes[i].due.time_since_epoch()), 4294967296.0);
        added.push_back(
            std::abs(ms(n.offset) - (static_cast<double>(stampLog.stamps[i]) + 0.5 - dueMs)));
    }
    std::printf("recorded - stamp's own offset  median %.2f ms p99 %.2f ms max %.2f ms\n",
                percentile(added, 0.5), percentile(added, 0.99), percentile(added, 1.0));
    std::printf("X server's own stamp - send  median %.2f ms p99 %.2f ms max %.2f ms\n",
                percentile(serverDelay, 0.5), percentile(serverDelay, 0.99),
                percentile(serverDelay, 1.0));
    std::printf("keys %d counted %d  |offset error| median %.2f ms p99 %.2f ms max %.2f ms\n",
                notes, counted, percentile(errors, 0.5), percentile(errors, 0.99),
                percentile(errors, 1.0));
    std::printf("clicks %zu  late by median %.2f ms p99 %.2f ms max %.2f ms  (busy %d ms)\n",
                late.size(), percentile(late, 0.5), percentile(late, 0.99), percentile(late, 1.0),
                paintMs);
    return counted == notes ? 0 : 2;
}
