#pragma once

#include "record/runrecord.h"

#include <QWidget>
#include <memory>
#include <vector>

class QChart;
class QChartView;
class QPushButton;
class QTableWidget;

namespace kelvitan {

class FileChooser;
class PracticeStore;
class Prompter;

// "練習の記録": the songs practised, and for one of them a chart of its grades,
// the notes most often wrong and every run. It reads the record on its own
// connection; the writer's thread keeps writing beside it.
class RecordWindow final : public QWidget {
    Q_OBJECT
  public:
    RecordWindow(QString path, Prompter& prompter, FileChooser& chooser, QWidget* parent);
    ~RecordWindow() override;

    // Reads the record anew and chooses the song with this key, if it has runs.
    void showFor(const QByteArray& songKey);

    QTableWidget* songsTable() const { return songs_; }
    QTableWidget* wrongTable() const { return wrong_; }
    QTableWidget* runsTable() const { return runs_; }
    QChart* chart() const;
    // The song chosen in the list; empty when none.
    QByteArray chosenKey() const;
    void exportCsv();
    void eraseChosen();
    void eraseAll();

  signals:
    // A double-click on a wrong note of the song that is open in the main window.
    void noteChosen(int note);

  private:
    void reload(const QByteArray& choose);
    void songChosen();
    void fillChart(const std::vector<StoredRun>& runs);
    void fillWrong(const SongSummary& song);
    void fillRuns(const std::vector<StoredRun>& runs);
    bool ensureOpen();

    QString path_;
    Prompter& prompter_;
    FileChooser& chooser_;
    std::unique_ptr<PracticeStore> store_;
    std::vector<SongSummary> list_;
    QByteArray openKey_; // the song open in the main window
    QTableWidget* songs_;
    QChartView* chartView_;
    QTableWidget* wrong_;
    QTableWidget* runs_;
    QPushButton* csv_;
    QPushButton* erase_;
};

} // namespace kelvitan
