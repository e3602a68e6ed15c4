#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kelvitan {

// How a run was practised; stored as its number, so the numbers never change.
enum class PracticeWay { Waiting = 1, EveryKey = 2, Timed = 3 };

// The timing figures of a timed run.
struct RunTiming {
    int perfect = 0;     // ぴったり
    int good = 0;        // よい
    int close = 0;       // おしい
    int missed = 0;      // 逃した音
    int extra = 0;       // 余分な音
    double meanMs = 0;   // positive: late
    double spreadMs = 0; // standard deviation
};

// One practice run that ended, as the record keeps it.
struct RunRecord {
    QByteArray songKey; // songKey() of the score played
    QString title;
    QString fileName; // the last file the score came from; empty for a new score
    // The key character and the lyric of each note, so the record can name the
    // notes that went wrong after the score has gone from the window.
    QString notes;
    QStringList lyrics;
    QDateTime started;
    qint64 durationMs = 0;
    PracticeWay way = PracticeWay::Waiting;
    int passageFirst = 0; // 0: the whole score
    int passageLast = 0;
    int tempo = 0; // the base-duration value the run was played at
    int tempoPercent = 100;
    int played = 0; // notes reached
    int right = 0;  // of those, played without a wrong key
    std::optional<RunTiming> timing;
    std::vector<int> wrongNotes;  // note indices, ascending, each once
    std::vector<int> missedNotes; // timed runs: notes whose window closed unplayed

    // right / played in whole percent; nothing when no note was played.
    std::optional<int> gradePercent() const;
};

// A song of the record with its figures, for the list of songs.
struct SongSummary {
    qint64 id = 0;
    QByteArray key;
    QString title;
    QString fileName;
    QString notes;
    QStringList lyrics;
    int runs = 0;
    QDateTime lastPractised;
    std::optional<int> bestGrade;
};

// One run read back, with its row id.
struct StoredRun {
    qint64 id = 0;
    RunRecord run;
};

// A note that went wrong in runs of a song, and how often.
struct WrongNoteCount {
    int note = 0;
    int times = 0;
};

} // namespace kelvitan
