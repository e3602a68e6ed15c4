#pragma once

#include "perform/timing.h"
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
    void beginTimed();
    void timedPassOver();

    MainWindow& window_;
    RecordWriter& writer_;
    RunRecord run_;
    std::set<int> wrong_;
    QElapsedTimer elapsed_;
    bool active_ = false;
    // The timed run's tally counts on over its passes: where this pass began in it.
    std::size_t timedFrom_ = 0;
    int extraFrom_ = 0;
};

// The timing figures of the notes of a timed run's tally from `from` on:
// counts, and the mean and spread of the offsets of the notes that counted.
RunTiming timingOf(const timing::Tally& tally, std::size_t from, int extraBefore);

// What a score gives the record: its key and the notes' characters and lyrics.
RunRecord songOf(MainWindow& window);

} // namespace kelvitan
