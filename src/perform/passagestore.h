#pragma once

#include "passage.h"
#include "passagerun.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvitan {

struct Score;

// What is kept for one song between runs.
struct PassageMemory {
    std::optional<Passage> passage;
    TrainerSettings trainer;
    bool empty() const { return !passage && trainer == TrainerSettings{}; }
    friend bool operator==(const PassageMemory&, const PassageMemory&) = default;
};

// Where the songs' passages and trainer settings are kept.
class PassageStore {
  public:
    virtual ~PassageStore() = default;
    // The defaults when nothing was kept for the song.
    virtual PassageMemory load(const Score& score, const QString& title) const = 0;
    virtual void save(const Score& score, const QString& title, const PassageMemory& m) const = 0;
};

// The texts a store keeps: "5-20" for a passage, "70,5,100,1" for the trainer.
// Reading is bounded: a passage outside the score's array, or a text that is not
// one, is none; trainer values are bounded and missing ones take the defaults.
QString passageText(const std::optional<Passage>& p);
std::optional<Passage> passageFromText(const QString& text);
QString trainerText(const TrainerSettings& t);
TrainerSettings trainerFromText(const QString& text);

// An INI file keyed by a digest of the song's notes, so a copy under another
// name or an import of the same melody finds them too. An empty path keeps
// nothing.
class IniPassageStore final : public PassageStore {
  public:
    explicit IniPassageStore(QString path) : path_(std::move(path)) {}

    // A digest of the notes (pitch, length, dot, accidental, lyric), not the title.
    static QByteArray songKey(const Score& score);

    PassageMemory load(const Score& score, const QString& title = {}) const override;
    void save(const Score& score, const QString& title, const PassageMemory& m) const override;

  private:
    QString path_;
};

} // namespace kelvitan
