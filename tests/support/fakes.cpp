#include "fakes.h"

#include <QCoreApplication>

namespace kelvitan::test {

void FakeClock::runPendingEvents() {
    ++pendingPasses;
    QCoreApplication::processEvents();
}

} // namespace kelvitan::test
