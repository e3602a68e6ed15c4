#include "recordpassagestore.h"

#include "record/practicestore.h"
#include "record/songkey.h"

namespace kelvitan {

namespace {
const QString kPassage = QStringLiteral("passage");
const QString kTrainer = QStringLiteral("trainer");
} // namespace

RecordPassageStore::RecordPassageStore(QString recordPath, QString iniPath)
    : recordPath_(std::move(recordPath)), ini_(std::move(iniPath)) {}

RecordPassageStore::~RecordPassageStore() = default;

PracticeStore* RecordPassageStore::record() const {
    if (!tried_) {
        tried_ = true;
        auto store = std::make_unique<PracticeStore>();
        if (!recordPath_.isEmpty() && store->open(recordPath_).ok)
            record_ = std::move(store);
    }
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
