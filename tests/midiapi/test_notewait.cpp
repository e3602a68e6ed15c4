/*
 * Checks how EventLoopClock divides Qt's event work: runPendingEvents runs queued calls but holds
 * repaints back, and waitUntil then does them while it waits for its deadline. The tests post real
 * events, so a QApplication must already exist.
 */
#include "midiapi/notewait.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace std::chrono_literals;

namespace {

class CountingWidget final : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

TEST(EventLoopClock, RepaintsAskedForBetweenNotesAreDoneInTheNextWait) {
    CountingWidget w;
    w.resize(100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Showing the window queues paints of its own; they are worked off here so that the count can
    // start from 0.
    QCoreApplication::processEvents();
    EventLoopClock clock;

    w.paints = 0;
    w.update();
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        &w, [&] { queuedRan = true; }, Qt::QueuedConnection);
    clock.runPendingEvents();
    EXPECT_TRUE(queuedRan); // everything else in the pass runs
    EXPECT_EQ(w.paints, 0); // but the repaint waits

    // The repaint is still pending from update() above; nothing asks for it a second time.
    const auto deadline = clock.now() + 30ms;
    clock.waitUntil(deadline);
    EXPECT_GE(clock.now(), deadline);
    EXPECT_GE(w.paints, 1);
}

TEST(EventLoopClock, TheWaitKeepsTheWindowAlive) {
    EventLoopClock clock;
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    const auto deadline = clock.now() + 20ms;
    clock.waitUntil(deadline);
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.now(), deadline);
}
