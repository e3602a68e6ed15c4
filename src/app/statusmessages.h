#pragma once

#include <QObject>

class QMainWindow;
class QStatusBar;

namespace kelvitan {

// Keeps the status bar's message readable: a message too long for the bar shows whole
// in its tool tip, and no menu wipes it (a menu item's status tip would replace it
// with nothing). It stays until the next message replaces it.
class StatusMessages final : public QObject {
    Q_OBJECT
  public:
    StatusMessages(QMainWindow& window, QStatusBar& bar);

    // Whether the bar can show its current message without cutting it.
    bool messageFits() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QMainWindow& window_;
    QStatusBar& bar_;
};

} // namespace kelvitan
