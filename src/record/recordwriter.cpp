#include "recordwriter.h"

#include "practicestore.h"

#include <QMetaObject>

namespace kelvitan {

class RecordWriter::Worker final : public QObject {
  public:
    Worker(RecordWriter& owner, QString path) : owner_(owner), path_(std::move(path)) {}

    // Opening is retried at each run, so a store that was locked or on a full
    // disk at start-up records once it can.
    bool ensureOpen() {
        if (store_ && store_->isOpen())
            return true;
        store_ = std::make_unique<PracticeStore>();
        const PracticeStore::OpenResult r = store_->open(path_);
        if (!r.movedAside.isEmpty())
            emit owner_.movedAside(r.movedAside);
        if (!r.ok) {
            emit owner_.failed(r.error);
            store_.reset();
            return false;
        }
        return true;
    }

    void write(const RunRecord& run) {
        if (!ensureOpen())
            return;
        if (store_->addRun(run))
            emit owner_.written();
        else
            emit owner_.failed(store_->lastError());
    }

    void finish() { store_.reset(); }

  private:
    RecordWriter& owner_;
    QString path_;
    std::unique_ptr<PracticeStore> store_;
};

RecordWriter::RecordWriter(const QString& path, QObject* parent)
    : QObject(parent), path_(path), worker_(new Worker(*this, path)) {
    qRegisterMetaType<RunRecord>();
    thread_.setObjectName(QStringLiteral("practice record"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start(QThread::LowPriority);
    // Open and check at once, off the window's thread: a damaged file is dealt
    // with before the first run ends.
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->ensureOpen(); });
}

RecordWriter::~RecordWriter() {
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->finish(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void RecordWriter::post(const RunRecord& run) {
    QMetaObject::invokeMethod(worker_, [w = worker_, run] { w->write(run); });
}

void RecordWriter::flush() {
    QMetaObject::invokeMethod(
        worker_, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace kelvitan
