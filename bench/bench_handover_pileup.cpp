// Many hand-overs while a message box is open (a file manager opening hundreds of
// scores, or a loop of second starts): how long the second copies take to send, how
// late the window answers meanwhile, and how many files open once the box closes.
// Each file waiting with a retry timer of its own, as hand-overs once did, beside all
// of them waiting as one, the newest.
#include "app/handover.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Figures {
    int sent = 0;
    double sendSeconds = 0;
    double latencyMedianMs = 0;
    double latencyMaxMs = 0;
    int opened = 0;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Figures run(bool asOne, int handOvers) {
    QTemporaryDir dir;
    const QString score = dir.filePath(QStringLiteral("song.txt"));
    QFile f(score);
    f.open(QIODevice::WriteOnly);
    f.write("kelvitan\r\nenddata\r\n");
    f.close();

    QWidget window;
    window.show();
    QDialog box(&window);
    box.setModal(true);
    box.show();
    QCoreApplication::processEvents();

    Figures out;
    HandOver handOver(dir.filePath(QStringLiteral("socket")));
    handOver.listen();
    PendingHandOver pending([&](const QString&) { ++out.opened; });
    QObject::connect(&handOver, &HandOver::fileHanded, &window, [&](const QString& path) {
        if (asOne)
            pending.hand(path);
        else
            whenNoDialog(&window, [&out] { ++out.opened; });
    });

    // The second copies, one after another, from a thread of their own.
    std::atomic<bool> sent{false};
    const auto start = Clock::now();
    std::unique_ptr<QThread> copies(QThread::create([&] {
        // A minute at most: the old way takes far longer for ten thousand.
        for (int i = 0; i < handOvers && Clock::now() < start + 60s; ++i)
            out.sent += HandOver::send(score, 700ms, handOver.name()) ? 1 : 0;
        sent = true;
    }));
    copies->start();
    // Meanwhile the window's answer to a posted call, every 10 ms.
    std::vector<double> latencies;
    while (!sent) {
        const auto posted = Clock::now();
        bool answered = false;
        QTimer::singleShot(0, &window, [&] { answered = true; });
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies.push_back(ms(Clock::now() - posted));
        const auto pause = Clock::now() + 10ms;
        while (Clock::now() < pause)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    out.sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    copies->wait();

    box.close();
    const auto settle = Clock::now() + 1s;
    while (Clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        out.latencyMedianMs = latencies[latencies.size() / 2];
        out.latencyMaxMs = latencies.back();
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int handOvers = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("%d hand-overs while a message box is open\n", handOvers);
    std::printf("%-26s %7s %9s %14s %13s %7s\n", "waiting", "sent", "send (s)", "answer med ms",
                "answer max ms", "opened");
    for (const bool asOne : {false, true}) {
        const Figures f = run(asOne, handOvers);
        std::printf("%-26s %7d %9.2f %14.2f %13.2f %7d\n",
                    asOne ? "as one, the newest" : "each with its own timer", f.sent, f.sendSeconds,
                    f.latencyMedianMs, f.latencyMaxMs, f.opened);
        std::fflush(stdout);
    }
    return 0;
}
