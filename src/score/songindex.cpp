/*
 * Loads a folder's index.json into level names and song entries. If the file can't be opened or
 * holds no JSON object, the function returns early with both lists empty. Otherwise the levels are
 * read before the songs, because their number bounds the level a song may have. An unfit song is
 * skipped and the rest still load.
 */
#include "songindex.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvitan {

namespace {
// Bounds the memory one read can take. A longer file is cut at 1 MiB, and the incomplete JSON then
// normally fails to parse.
constexpr qint64 kMaxIndexBytes = 1 << 20;
}

SongIndex readSongIndex(const QString& folder) {
    SongIndex index;
    QFile f(QDir(folder).filePath(QStringLiteral("index.json")));
    if (!f.open(QIODevice::ReadOnly)) {
        index.error = f.errorString();
        return index;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxIndexBytes), &parseError);
    if (!doc.isObject()) {
        index.error = parseError.errorString();
        return index;
    }
    const QJsonObject root = doc.object();
    for (const QJsonValue& v : root.value(QStringLiteral("levels")).toArray())
        index.levels << v.toString();
    for (const QJsonValue& v : root.value(QStringLiteral("songs")).toArray()) {
        const QJsonObject o = v.toObject();
        SongEntry s;
        s.file = o.value(QStringLiteral("file")).toString();
        s.title = o.value(QStringLiteral("title")).toString();
        s.original = o.value(QStringLiteral("original")).toString();
        // A missing or non-integer level becomes 1, which passes the range check below.
        s.level = o.value(QStringLiteral("level")).toInt(1);
        s.composer = o.value(QStringLiteral("composer")).toString();
        s.lyricist = o.value(QStringLiteral("lyricist")).toString();
        s.edition = o.value(QStringLiteral("edition")).toString();
        s.key = o.value(QStringLiteral("key")).toString();
        s.time = o.value(QStringLiteral("time")).toString();
        s.pickup = o.value(QStringLiteral("pickup")).toDouble();
        s.bars = o.value(QStringLiteral("bars")).toInt();
        s.tempo = o.value(QStringLiteral("tempo")).toInt();
        // The index names files beside it, never a path that leaves the folder.
        const bool plainName = !s.file.isEmpty() && !s.file.contains(u'/') &&
                               !s.file.contains(u'\\') && !s.file.startsWith(u'.');
        // With three levels, 1 to 3 pass and 4 is skipped; with none listed, level 1 is still
        // accepted.
        if (!plainName || s.title.isEmpty() || s.level < 1 ||
            s.level > std::max<qsizetype>(1, index.levels.size()))
            continue;
        index.songs.push_back(std::move(s));
    }
    return index;
}

} // namespace kelvitan
