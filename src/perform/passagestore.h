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
    friend bool operator==(const PassageMemory&, const PassageMemory&) = default;
};

// The passages and trainer settings of the songs, in an INI file keyed by the
// song's notes, so a copy under another name or an import of the same melody
// finds them too. An empty path keeps nothing.
class PassageStore {
  public:
    explicit PassageStore(QString path) : path_(std::move(path)) {}

    // A digest of the notes (pitch, length, dot, accidental, lyric), not the title.
    static QByteArray songKey(const Score& score);

    // The settings of the defaults when nothing was kept for the song.
    PassageMemory load(const QByteArray& key) const;
    void save(const QByteArray& key, const PassageMemory& memory) const;

  private:
    QString path_;
};

} // namespace kelvitan
