#include "schema.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace kelvitan {

namespace {
// Each step takes the schema from its index to the next version. Steps are only
// ever added: a file of any earlier version must come up to date.
const QStringList kSteps[] = {
    // 1: songs and their runs.
    {QStringLiteral("CREATE TABLE songs(id INTEGER PRIMARY KEY, song_key TEXT NOT NULL UNIQUE, "
                    "title TEXT NOT NULL, file_name TEXT NOT NULL DEFAULT '', "
                    "notes TEXT NOT NULL DEFAULT '', lyrics TEXT NOT NULL DEFAULT '')"),
     QStringLiteral(
         "CREATE TABLE runs(id INTEGER PRIMARY KEY, "
         "song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE, "
         "started_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL, "
         "way INTEGER NOT NULL CHECK(way IN (1, 2, 3)), "
         "passage_first INTEGER NOT NULL DEFAULT 0, passage_last INTEGER NOT NULL DEFAULT 0, "
         "tempo INTEGER NOT NULL, played INTEGER NOT NULL, right_notes INTEGER NOT NULL, "
         "grade INTEGER, t_perfect INTEGER, t_good INTEGER, t_close INTEGER, t_missed INTEGER, "
         "t_extra INTEGER, t_mean REAL, t_spread REAL, "
         "wrong_notes TEXT NOT NULL DEFAULT '', missed_notes TEXT NOT NULL DEFAULT '')"),
     QStringLiteral("CREATE INDEX runs_by_song ON runs(song_id, started_ms)")},
    // 2: the speed trainer's tempo, and settings kept per song.
    {QStringLiteral("ALTER TABLE runs ADD COLUMN tempo_percent INTEGER NOT NULL DEFAULT 100"),
     QStringLiteral("CREATE TABLE song_settings("
                    "song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE, "
                    "name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(song_id, name))")},
};
constexpr int kLatest = static_cast<int>(sizeof(kSteps) / sizeof(kSteps[0]));

bool isDamage(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("11") || code == QLatin1String("26"); // CORRUPT, NOTADB
}

QString errorText(const QSqlError& e) {
    const QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return t.isEmpty() ? QStringLiteral("不明なエラー") : t;
}

CheckResult failed(const QSqlError& e) {
    CheckResult r;
    r.damaged = isDamage(e);
    r.error = errorText(e);
    return r;
}
} // namespace

int storedVersion(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
        return q.value(0).toInt();
    return 0;
}

CheckResult checkAndPrepare(QSqlDatabase& db, int upToVersion) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return failed(q.lastError());
    if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
        CheckResult r;
        r.damaged = true;
        r.error = q.isValid() ? q.value(0).toString() : QStringLiteral("quick_check");
        return r;
    }
    q.finish();
    // WAL: a reader (the record window) never waits for the writer, and a kill in
    // the middle of a write leaves the last commit whole.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (!q.exec(QString::fromLatin1(pragma)))
            return failed(q.lastError());
        q.finish();
    }
    int version = storedVersion(db);
    if (version > kLatest) {
        CheckResult r;
        r.error = QStringLiteral("新しい版のKelvitanの記録です");
        return r;
    }
    const int target = std::min(upToVersion, kLatest);
    while (version < target) {
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(q.lastError());
        // Another copy may have migrated while this one waited for the lock.
        version = storedVersion(db);
        if (version >= target) {
            q.exec(QStringLiteral("COMMIT"));
            break;
        }
        for (const QString& statement : kSteps[version]) {
            if (!q.exec(statement)) {
                CheckResult r = failed(q.lastError());
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                return r;
            }
        }
        ++version;
        if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(version)) ||
            !q.exec(QStringLiteral("COMMIT"))) {
            CheckResult r = failed(q.lastError());
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return r;
        }
    }
    CheckResult ok;
    ok.ok = true;
    return ok;
}

QString moveAside(const QString& path) {
    const QString suffix = QStringLiteral(".damaged-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + suffix;
    for (int n = 2; QFile::exists(target); ++n)
        target = path + suffix + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    // The journal files belong to the damaged file; left beside a new one they
    // would be replayed into it.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        const QString from = path + QLatin1String(journal);
        if (QFile::exists(from) && !QFile::rename(from, target + QLatin1String(journal)))
            QFile::remove(from);
    }
    return target;
}

} // namespace kelvitan
