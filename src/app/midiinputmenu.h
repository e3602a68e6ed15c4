#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;

namespace kelvitan {

class MidiInput;
class Prompter;

// The submenu "MIDI入力" of the menu "Option": "なし" and the system's input
// ports, read again each time it opens, so a keyboard plugged in later shows.
class MidiInputMenu final : public QObject {
    Q_OBJECT
  public:
    // Adds the submenu to parent; status shows a line in the window's status bar.
    MidiInputMenu(QMenu* parent, MidiInput& input, Prompter& prompter,
                  std::function<void(const QString&)> status);

    QMenu* menu() const { return menu_; }
    QAction* none() const { return none_; }
    // Connects the port (a name as listed, or a part of one); a failure is
    // reported and leaves the input off.
    bool connectPort(const QString& name);
    void disconnectPort();

  signals:
    // The input closed: chosen so, another port chosen, or the port went away.
    void inputClosed();

  private:
    void refill();
    QAction* addPort(const QString& port);
    void checkOpened();

    MidiInput& input_;
    Prompter& prompter_;
    std::function<void(const QString&)> status_;
    QMenu* menu_;
    QActionGroup* group_;
    QAction* none_;
};

} // namespace kelvitan
