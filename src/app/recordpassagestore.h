#pragma once

#include "perform/passagestore.h"

#include <memory>

namespace kelvitan {

class PracticeStore;

// The songs' passages and trainer settings in the practice record, beside the
// song's runs. What an older run of the program kept in the INI file moves into
// the record the first time its song is opened; when the record cannot be
// opened, the INI file serves instead.
class RecordPassageStore final : public PassageStore {
  public:
    RecordPassageStore(QString recordPath, QString iniPath);
    ~RecordPassageStore() override;

    PassageMemory load(const Score& score, const QString& title) const override;
    void save(const Score& score, const QString& title, const PassageMemory& m) const override;

  private:
    // The record, opened on first use; null while it cannot be (tried again
    // at the next use).
    PracticeStore* record() const;

    QString recordPath_;
    IniPassageStore ini_;
    mutable std::unique_ptr<PracticeStore> record_;
};

} // namespace kelvitan
