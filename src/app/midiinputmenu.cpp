/*
 * Offers the MIDI input ports as a submenu of mutually exclusive items and switches the input
 * between them. The port items are rebuilt whenever the menu is about to show, while the "none"
 * item stays. The check mark follows what the input reports as open, not what was clicked, so each
 * path that changes the port ends in checkOpened. Closing or losing a port emits inputClosed,
 * which the window passes on to the key router.
 */
#include "midiinputmenu.h"

#include "midiapi/midiinput.h"
#include "midiapi/prompter.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace kelvitan {

namespace {
const QString kLost = QStringLiteral("MIDI入力が切断されました。");
} // namespace

MidiInputMenu::MidiInputMenu(QMenu* parent, MidiInput& input, Prompter& prompter,
                             std::function<void(const QString&)> status)
    : QObject(parent), input_(input), prompter_(prompter), status_(std::move(status)),
      menu_(parent->addMenu(QStringLiteral("MIDI入力"))), group_(new QActionGroup(menu_)),
      none_(new QAction(QStringLiteral("なし"), menu_)) {
    menu_->setObjectName(QStringLiteral("midiin"));
    none_->setObjectName(QStringLiteral("midiinNone"));
    none_->setCheckable(true);
    none_->setChecked(true);
    group_->addAction(none_);
    menu_->addAction(none_);
    connect(none_, &QAction::triggered, this, &MidiInputMenu::disconnectPort);
    connect(menu_, &QMenu::aboutToShow, this, &MidiInputMenu::refill);
    connect(&input_, &MidiInput::lost, this, [this] {
        emit inputClosed();
        checkOpened();
        if (status_)
            status_(kLost);
    });
}

void MidiInputMenu::refill() {
    // actions() returns a copy of the list, so removing items inside the loop does not disturb it.
    for (QAction* a : menu_->actions())
        if (a != none_) {
            menu_->removeAction(a);
            group_->removeAction(a);
            a->deleteLater();
        }
    const QStringList ports = input_.ports();
    for (const QString& port : ports)
        addPort(port);
    // The rebuilt items start unchecked; an open port that ports() no longer lists gets its item
    // back here.
    checkOpened();
}

QAction* MidiInputMenu::addPort(const QString& port) {
    auto* a = new QAction(port, menu_);
    a->setCheckable(true);
    group_->addAction(a);
    menu_->addAction(a);
    connect(a, &QAction::triggered, this, [this, port] {
        // Clicking the port already in use still triggers; without this test it would be closed
        // and reopened, cutting off the input.
        if (port != input_.openedPort())
            connectPort(port);
        checkOpened();
    });
    return a;
}

void MidiInputMenu::checkOpened() {
    const QString opened = input_.openedPort();
    if (opened.isEmpty()) {
        none_->setChecked(true);
        return;
    }
    for (QAction* a : menu_->actions())
        if (a != none_ && a->text() == opened) {
            a->setChecked(true);
            return;
        }
    // Connected before the menu was ever opened (from the command line).
    addPort(opened)->setChecked(true);
}

bool MidiInputMenu::connectPort(const QString& name) {
    // The old port goes first and is not reopened if the new one fails.
    input_.close();
    emit inputClosed();
    const OpenResult r = input_.open(name);
    if (!r.ok)
        prompter_.report(r.error);
    checkOpened();
    return r.ok;
}

void MidiInputMenu::disconnectPort() {
    input_.close();
    emit inputClosed();
    checkOpened();
}

} // namespace kelvitan
