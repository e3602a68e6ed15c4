#pragma once

#include <QObject>
#include <QString>

class QAction;

namespace kelvitan {

class MainWindow;
class PracticeRecorder;
class RecordWindow;
class RecordWriter;

// Puts the practice record into the window: the writer and its thread, the
// recorder that follows the practice, the item "練習の記録…" and its window.
class RecordSetup final : public QObject {
    Q_OBJECT
  public:
    RecordSetup(MainWindow& window, const QString& path);
    ~RecordSetup() override;

    RecordWriter& writer() { return *writer_; }
    PracticeRecorder& recorder() { return *recorder_; }
    QAction* item() const { return item_; }
    // Opens the window (made on first use) on the song in the main window.
    RecordWindow& showWindow();
    // Moves the main window's page to note n and selects it, as a click would.
    void jumpTo(int note);

  private:
    MainWindow& window_;
    RecordWriter* writer_;
    PracticeRecorder* recorder_;
    QAction* item_;
    RecordWindow* recordWindow_ = nullptr;
};

} // namespace kelvitan
