#pragma once

#include "record/runrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <set>

namespace kelvitan {

class MainWindow;
class RecordWriter;

// Follows the practice and hands each finished pass to the record's writer: a
// run is over when it reaches the end (every pass of a run that starts again
// counts as one) or is stopped. Nothing here waits for the disk.
class PracticeRecorder final : public QObject {
    Q_OBJECT
  public:
    PracticeRecorder(MainWindow& window, RecordWriter& writer);

    // The run as it stands, for tests: what the next passOver would write.
    const RunRecord& current() const { return run_; }

  private:
    void begin();
    void passOver(bool reachedEnd);

    MainWindow& window_;
    RecordWriter& writer_;
    RunRecord run_;
    std::set<int> wrong_;
    QElapsedTimer elapsed_;
    bool active_ = false;
};

// What a score gives the record: its key and the notes' characters and lyrics.
RunRecord songOf(MainWindow& window);

} // namespace kelvitan
