#include "recordpassagestore.h"

#include "record/practicestore.h"
#include "record/songkey.h"

#include <QFileInfo>

namespace kelvitan {

namespace {
const QString kPassage = QStringLiteral("passage");
const QString kTrainer = QStringLiteral("trainer");
} // namespace

RecordPassageStore::RecordPassageStore(QString recordPath, QString iniPath)
    : recordPath_(std::move(recordPath)), ini_(std::move(iniPath)) {}

RecordPassageStore::~RecordPassageStore() = default;

PracticeStore* RecordPassageStore::record() const {
    if (record_ || recordPath_.isEmpty())
        return record_.get();
    // The writer checks and migrates the file it opens; beside it, a file that
    // is there is only read and written. One not there yet is made here, which
    // the migrations allow from two connections at once.
    auto store = std::make_unique<PracticeStore>();
    bool ok = QFileInfo::exists(recordPath_) && store->openForReading(recordPath_).ok &&
              store->schemaVersion() >= PracticeStore::kSchemaVersion;
    // Not there yet, or not yet brought up to date by the writer: the full open
    // waits for the writer's lock and finds the file as the writer leaves it.
    if (!ok)
        ok = store->open(recordPath_).ok;
    if (ok)
        record_ = std::move(store);
    return record_.get();
}

PassageMemory RecordPassageStore::load(const Score& score, const QString& title) const {
    PracticeStore* r = record();
    if (!r)
        return ini_.load(score, title);
    const QByteArray key = songKey(score, title);
    const auto passage = r->setting(key, kPassage);
    const auto trainer = r->setting(key, kTrainer);
    if (!passage && !trainer) {
        const PassageMemory old = ini_.load(score, title);
        if (!old.empty())
            save(score, title, old);
        return old;
    }
    PassageMemory m;
    m.passage = passageFromText(passage.value_or(QString()));
    m.trainer = trainerFromText(trainer.value_or(QString()));
    return m;
}

void RecordPassageStore::save(const Score& score, const QString& title,
                              const PassageMemory& m) const {
    PracticeStore* r = record();
    if (!r) {
        ini_.save(score, title, m);
        return;
    }
    const QByteArray key = songKey(score, title);
    // A failed write loses only this setting; the practice goes on as it was.
    if (!r->setSetting(key, title, kPassage, passageText(m.passage)) ||
        !r->setSetting(key, title, kTrainer, trainerText(m.trainer)))
        ini_.save(score, title, m);
}

} // namespace kelvitan
