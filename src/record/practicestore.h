#pragma once

#include "runrecord.h"

#include <QString>
#include <optional>
#include <vector>

namespace kelvitan {

// The practice record: one SQLite file of songs and their runs. Each store
// object is one connection and must stay on the thread that opened it.
class PracticeStore {
  public:
    static constexpr int kSchemaVersion = 2;

    struct OpenResult {
        bool ok = false;
        QString error;      // what SQLite or the file system said, when not ok
        QString movedAside; // a damaged file was moved to this name and a new one made
    };

    PracticeStore();
    ~PracticeStore();
    PracticeStore(const PracticeStore&) = delete;
    PracticeStore& operator=(const PracticeStore&) = delete;

    // ~/.local/share/kelvitan/practice.sqlite, or wherever the user's data folder is.
    static QString defaultPath();

    // Opens (creating the folder and the file), checks and migrates. A file that
    // fails its check is moved aside and replaced; one that is only locked is not.
    // upToVersion stops the migrations early, for tests of an older file.
    OpenResult open(const QString& path, int upToVersion = kSchemaVersion);
    // For a reader beside the writer (the record's window): no check and no
    // migration, which the writer has done; nothing is moved aside.
    OpenResult openForReading(const QString& path);
    void close();
    bool isOpen() const;
    int schemaVersion() const;
    QString lastError() const { return lastError_; }

    // Writes one run, and its song when new, in one transaction.
    bool addRun(const RunRecord& run);

    // Songs with at least one run, most recently practised first.
    std::vector<SongSummary> songs();
    std::optional<qint64> songId(const QByteArray& key);
    // A song's runs, oldest first.
    std::vector<StoredRun> runs(qint64 songId);
    // The notes most often wrong or missed over a song's runs, most often first.
    std::vector<WrongNoteCount> mostWrong(qint64 songId, int limit);
    // The best grade of every song, by key, for menus that list many songs.
    std::vector<std::pair<QByteArray, int>> bestGrades();

    bool eraseSong(qint64 songId);
    bool eraseAll();

    // Settings kept per song (the passage, the speed trainer).
    std::optional<QString> setting(const QByteArray& key, const QString& name);
    bool setSetting(const QByteArray& key, const QString& title, const QString& name,
                    const QString& value);

  private:
    struct Impl;
    Impl* d_;
    QString lastError_;
};

// "7,9,12" and back; the back way skips anything that is not a note index.
QString noteListText(const std::vector<int>& notes);
std::vector<int> noteListFrom(const QString& text);

} // namespace kelvitan
