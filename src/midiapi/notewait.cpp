#include "notewait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace kelvitan {

namespace {
// Qt's timers wake a little late; the last stretch is slept precisely.
constexpr auto kFineStretch = std::chrono::milliseconds(3);
} // namespace

void EventLoopClock::waitUntil(time_point deadline) {
    const auto flags = QEventLoop::ExcludeUserInputEvents;
    for (;;) {
        const auto left = deadline - now();
        if (left <= kFineStretch)
            break;
        const auto coarse = std::chrono::duration_cast<std::chrono::milliseconds>(left - kFineStretch);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(std::max<int>(1, static_cast<int>(coarse.count())));
        // Paint and window-system events run; keys and clicks wait in the queue.
        loop.exec(flags);
    }
    QCoreApplication::processEvents(flags);
    std::this_thread::sleep_until(deadline);
}

void EventLoopClock::runPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace kelvitan
