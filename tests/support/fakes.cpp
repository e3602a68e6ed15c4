/*
 * Keeps the keyboard's port list and open port in step with scripted opens and unplugging, and
 * runs queued Qt events without moving the fake time.
 */
#include "fakes.h"

#include <QCoreApplication>

namespace kelvitan::test {

OpenResult ScriptedMidiInput::open(const QString& name) {
    openCalls << name;
    // The first match in list order wins, even before a later exact name.
    for (const QString& port : available)
        if (port == name || (!name.isEmpty() && port.contains(name, Qt::CaseInsensitive))) {
            opened = port;
            return {true, {}};
        }
    return {false, inputPortMissing(name, available)};
}

void ScriptedMidiInput::unplug() {
    available.removeAll(opened);
    opened.clear();
    emit lost();
}

void FakeClock::runPendingEvents() {
    ++pendingPasses;
    QCoreApplication::processEvents();
}

} // namespace kelvitan::test
