#pragma once

#include <QObject>

class QLabel;

namespace kelvitan {

class MainWindow;
class PassageControl;

// Puts the passage into the window: its option items after the guiding ones,
// Shift+click on the grid, the status text, the tempo label's percentage, and
// the commands that change the score under it.
class PassageSetup final : public QObject {
    Q_OBJECT
  public:
    // The songs' passages are kept in the practice record at recordPath, else
    // (no record, or one that cannot be opened) in the INI file at settingsPath;
    // both empty keep nothing.
    PassageSetup(MainWindow& window, const QString& settingsPath, const QString& recordPath);

    PassageControl& control() { return *control_; }
    QLabel* status() const { return status_; }

  private:
    PassageControl* control_;
    QLabel* status_;
};

} // namespace kelvitan
