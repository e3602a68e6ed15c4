/*
 * Runs the main window on fake services so that a test can drive it with key events. platform()
 * hands the window pointers to the fixture's own members, start() builds and shows it, and press()
 * and release() both go through key(). start() has to run before win() or a key call, because
 * window is null until then.
 */
#pragma once

#include "app/help.h"
#include "app/mainwindow.h"
#include "support/fakes.h"

#include <QKeyEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace kelvitan::test {

class NoHelp final : public HelpLauncher {
  public:
    bool openUrl(const QUrl&, Outcome) override { return false; }
    bool startDetached(const QString&, const QStringList&) override { return false; }
};

// The real main window on stand-in services.
struct WindowFixture {
    // These five are declared before window and so are destroyed after it, which matters because
    // the window was given pointers to them.
    RecordingMidiOutput out;
    ScriptedPrompter prompter;
    ScriptedFileChooser chooser;
    FakeClock clock;
    NoHelp help;
    std::unique_ptr<MainWindow> window;

    Platform platform() {
        Platform p;
        p.output = &out;
        p.prompter = &prompter;
        p.chooser = &chooser;
        p.clock = &clock;
        p.help = &help;
        return p;
    }
    void start() {
        window = std::make_unique<MainWindow>(platform());
        window->startup();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Drops whatever was recorded so far, so a test sees only messages that follow its own
        // keys.
        out.messages.clear();
    }
    QWindow* win() const { return window->windowHandle(); }
    // A key event as the window system delivers it, to the window first.
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
             bool autoRepeat = false) {
        // The event has a key code but no text; sendEvent delivers it before returning.
        QKeyEvent ev(type, key, mods, QString(), autoRepeat);
        QCoreApplication::sendEvent(win(), &ev);
    }
    void press(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { key(QEvent::KeyPress, k, m); }
    void release(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { key(QEvent::KeyRelease, k, m); }
};

} // namespace kelvitan::test
