#include "notewait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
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
        const auto coarse =
            std::chrono::duration_cast<std::chrono::milliseconds>(left - kFineStretch);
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

namespace {

// Holds back repaints during the pass between two notes and asks for them
// again afterwards, so they are done in the next note's wait and do not
// delay its onset. Everything else, user input first of all, runs.
class RepaintDeferral final : public QObject {
  public:
    RepaintDeferral() : level_(QThread::currentThread()->loopLevel()) {
        qApp->installEventFilter(this);
    }
    ~RepaintDeferral() override {
        qApp->removeEventFilter(this);
        for (const QPointer<QObject>& w : held_)
            if (w)
                QCoreApplication::postEvent(w, new QEvent(QEvent::UpdateRequest),
                                            Qt::LowEventPriority);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType())
            return false;
        // A dialog opened from the pass runs its own loop and must paint.
        if (QThread::currentThread()->loopLevel() != level_)
            return false;
        if (!held_.contains(watched))
            held_.append(watched);
        return true;
    }

  private:
    const int level_;
    QList<QPointer<QObject>> held_;
};

} // namespace

void EventLoopClock::runPendingEvents() {
    RepaintDeferral deferral;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kelvitan
