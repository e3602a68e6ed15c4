#pragma once

#include "runrecord.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

namespace kelvitan {

class PracticeStore;

// Writes runs on a thread of its own, so a slow disk or a copy holding the lock
// never delays a key or a note. The window only posts; what went wrong comes back
// as a signal on the window's thread.
class RecordWriter final : public QObject {
    Q_OBJECT
  public:
    explicit RecordWriter(const QString& path, QObject* parent = nullptr);
    ~RecordWriter() override;

    QString path() const { return path_; }
    // Queues the run; returns at once.
    void post(const RunRecord& run);
    // Waits until everything posted is written (for shut-down and tests).
    void flush();

  signals:
    // Texts for the status bar: a failure to open or write, or the damaged file
    // moved aside.
    void failed(const QString& reason);
    void movedAside(const QString& newName);
    void written();

  private:
    class Worker;
    QString path_;
    QThread thread_;
    Worker* worker_;
};

} // namespace kelvitan

Q_DECLARE_METATYPE(kelvitan::RunRecord)
