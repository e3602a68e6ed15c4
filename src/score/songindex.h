#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kelvitan {

// One song of the song book, as its index describes it.
struct SongEntry {
    QString file;     // the score file, beside the index
    QString title;    // Japanese alone, short enough for the title box
    QString original; // the title in the song's own language, empty for a Japanese song
    int level = 1;    // 1 to the number of levels
    QString composer;
    QString lyricist;
    QString edition; // the printed edition the melody was checked against
    QString key;
    QString time;      // "3/4", "6/8"
    double pickup = 0; // quarter notes before the first bar line
    int bars = 0;      // whole bars after the pickup
    int tempo = 0;     // quarter notes a minute
};

struct SongIndex {
    QStringList levels;
    std::vector<SongEntry> songs;
    QString error; // why the index could not be read; empty when it was
};

// Reads index.json of a song book folder. A song whose entry lacks its file or
// title, or names a file outside the folder, is left out.
SongIndex readSongIndex(const QString& folder);

} // namespace kelvitan
