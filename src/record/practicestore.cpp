/*
 * Keeps practice runs and per-song settings in a SQLite file through Qt's SQL classes. Opening
 * registers a connection under the store's own name, and later calls look it up by that name
 * instead of holding a handle. Until an open succeeds, the queries come back empty and the writes
 * return false. A song row is the anchor: runs and settings refer to its id, which stays the same
 * when the song is written again. The two writers that touch more than one table do so inside a
 * transaction and roll back on failure.
 */
#include "practicestore.h"

#include "schema.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <map>

namespace kelvitan {

namespace {
// Shared by all stores of the process. It is atomic because stores may be constructed on different
// threads, and two equal numbers would make them share one connection name.
QAtomicInt connectionCount;
// Between lyrics in one column; no lyric holds a control character.
constexpr QChar kLyricSeparator(0x1f);

// Prefers SQLite's own message over Qt's combined text. The last fallback keeps a failure from
// being reported with an empty message.
QString errorText(const QSqlError& e) {
    const QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return t.isEmpty() ? QStringLiteral("不明なエラー") : t;
}

// SQL stores a null QString as NULL; the text columns want an empty text.
QString text(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// An absent value becomes a typed null variant, which is bound as SQL NULL. A run without a grade
// therefore stays out of MAX(grade) instead of counting as 0.
QVariant orNull(const std::optional<int>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}
} // namespace

// Holds the connection's name, not a QSqlDatabase member: a handle kept here would still be alive
// when close() removes the connection. The false in db() means that looking the connection up
// never opens it as a side effect.
struct PracticeStore::Impl {
    QString name;
    QString path;
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
};

QString noteListText(const std::vector<int>& notes) {
    // Never a null text: SQL would store it as NULL, not as an empty list.
    QString out = QStringLiteral("");
    for (int n : notes) {
        if (!out.isEmpty())
            out += u',';
        out += QString::number(n);
    }
    return out;
}

// Empty parts, text that is not a number, zero and negatives are dropped without an error. For
// example "7,x,0,12" gives 7 and 12. Order and duplicates are kept as they stand in the text.
std::vector<int> noteListFrom(const QString& text) {
    std::vector<int> out;
    for (const QStringView part : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (ok && n > 0)
            out.push_back(n);
    }
    return out;
}

// The percentage is rounded down, so 100 appears only when every note reached was right: 2 of 3
// gives 66, and 199 of 200 gives 99. Clamping keeps the result within 0 to 100 even if the counts
// disagree, and the 64-bit product cannot overflow.
std::optional<int> RunRecord::gradePercent() const {
    if (played <= 0)
        return std::nullopt;
    return static_cast<int>(static_cast<qint64>(std::clamp(right, 0, played)) * 100 / played);
}

// Relaxed ordering is enough here, since only the uniqueness of the number matters and no other
// data is published with it.
PracticeStore::PracticeStore() : d_(new Impl) {
    d_->name = QStringLiteral("kelvitan-record-%1").arg(connectionCount.fetchAndAddRelaxed(1));
}

// close() reads the connection name from d_, so it has to run before the delete.
PracticeStore::~PracticeStore() {
    close();
    delete d_;
}

QString PracticeStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/practice.sqlite");
}

// May be called at any time, also twice or before any open: without a registered connection it
// does nothing.
void PracticeStore::close() {
    if (!QSqlDatabase::contains(d_->name))
        return;
    {
        // The handle lives in its own block so that it is gone before removeDatabase(), which
        // warns and leaves queries unusable while a handle to the connection still exists.
        QSqlDatabase db = d_->db();
        db.close();
    }
    QSqlDatabase::removeDatabase(d_->name);
}

bool PracticeStore::isOpen() const {
    return QSqlDatabase::contains(d_->name) && d_->db().isOpen();
}

// 0 stands both for a closed store and for a file whose version was never set.
int PracticeStore::schemaVersion() const {
    return isOpen() ? storedVersion(d_->db()) : 0;
}

// Any earlier connection is dropped first, even if this open then fails. On failure the store is
// left closed with the reason in lastError_, which addRun() later hands on.
PracticeStore::OpenResult PracticeStore::open(const QString& path, int upToVersion) {
    close();
    d_->path = path;
    OpenResult result;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        result.error = QStringLiteral("フォルダーを作れません: ") + info.absolutePath();
        lastError_ = result.error;
        return result;
    }
    // At most two rounds. The second happens only after the first found damage and the file was
    // moved away, so it starts on a fresh file. Damage found in the second round ends the loop,
    // which prevents moving files aside endlessly.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d_->name);
            db.setDatabaseName(path);
            // Another copy may be writing: wait for it rather than fail at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
            if (!db.open()) {
                result.error = errorText(db.lastError());
            } else {
                // A file that opens may still be unusable, since SQLite reads little of it on
                // open. The check separates damage from other failures such as a lock or a newer
                // schema, and for those the file stays where it is.
                const CheckResult check = checkAndPrepare(db, upToVersion);
                if (check.ok) {
                    result.ok = true;
                    lastError_.clear();
                    return result;
                }
                result.error = check.error;
                if (check.damaged && attempt == 0) {
                    db.close();
                    QSqlDatabase::removeDatabase(d_->name);
                    result.movedAside = moveAside(path);
                    // movedAside stays set through the second round, so a caller can see ok
                    // together with the new name of the damaged file and tell the user.
                    if (!result.movedAside.isEmpty())
                        continue;
                    result.error = QStringLiteral("壊れた記録を移せません: ") + path;
                }
            }
        }
        break;
    }
    close();
    lastError_ = result.error;
    return result;
}

PracticeStore::OpenResult PracticeStore::openForReading(const QString& path) {
    close();
    d_->path = path;
    OpenResult result;
    // SQLite would create an empty database for a missing path. Testing first keeps a reader from
    // leaving behind a file without tables.
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("記録がまだありません");
        lastError_ = result.error;
        return result;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d_->name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        // Foreign key enforcement is a setting of the connection, not of the file, so the reader
        // has to switch it on for itself.
        if (db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys=ON"))) {
            result.ok = true;
            lastError_.clear();
            return result;
        }
        result.error = errorText(db.lastError());
    }
    close();
    lastError_ = result.error;
    return result;
}

// Song and run are stored together or not at all: every failure after BEGIN goes through the fail
// lambda, which saves the message before rolling back.
bool PracticeStore::addRun(const RunRecord& run) {
    if (!isOpen()) {
        // An earlier message, such as why the open failed, says more than "not open" and is
        // therefore kept.
        lastError_ = lastError_.isEmpty() ? QStringLiteral("記録が開かれていません") : lastError_;
        return false;
    }
    QSqlDatabase db = d_->db();
    QSqlQuery q(db);
    auto fail = [&](const QSqlError& e) {
        lastError_ = errorText(e);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // IMMEDIATE takes the write lock first, so a second copy writing waits its turn
    // instead of failing half way.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q.lastError());
    // An upsert instead of a replace: the row keeps its id, so older runs and settings still
    // belong to it. Title, notes and lyrics take the newest values, while an empty file name
    // leaves the known one in place.
    q.prepare(QStringLiteral(
        "INSERT INTO songs(song_key, title, file_name, notes, lyrics) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(song_key) DO UPDATE SET title = excluded.title, notes = excluded.notes, "
        "lyrics = excluded.lyrics, file_name = "
        "CASE WHEN excluded.file_name <> '' THEN excluded.file_name ELSE songs.file_name END"));
    q.addBindValue(QString::fromLatin1(run.songKey));
    q.addBindValue(text(run.title));
    q.addBindValue(text(run.fileName));
    q.addBindValue(text(run.notes));
    q.addBindValue(text(run.lyrics.join(kLyricSeparator)));
    if (!q.exec())
        return fail(q.lastError());
    // The id is read back by key because SQLite's last insert id is not set when the upsert took
    // its update path.
    q.prepare(QStringLiteral("SELECT id FROM songs WHERE song_key = ?"));
    q.addBindValue(QString::fromLatin1(run.songKey));
    if (!q.exec() || !q.next())
        return fail(q.lastError());
    const qint64 song = q.value(0).toLongLong();

    // The values are bound by position, so the order of the addBindValue calls below must match
    // this column list exactly.
    q.prepare(QStringLiteral(
        "INSERT INTO runs(song_id, started_ms, duration_ms, way, passage_first, passage_last, "
        "tempo, tempo_percent, played, right_notes, grade, t_perfect, t_good, t_close, "
        "t_missed, t_extra, t_mean, t_spread, wrong_notes, missed_notes) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(song);
    q.addBindValue(run.started.toMSecsSinceEpoch());
    q.addBindValue(run.durationMs);
    q.addBindValue(static_cast<int>(run.way));
    q.addBindValue(run.passageFirst);
    q.addBindValue(run.passageLast);
    q.addBindValue(run.tempo);
    q.addBindValue(run.tempoPercent);
    q.addBindValue(run.played);
    q.addBindValue(run.right);
    q.addBindValue(orNull(run.gradePercent()));
    // The seven timing columns are filled together or are all NULL. runs() relies on this when it
    // tests only the first of them.
    const auto t = run.timing;
    const QVariant nullInt(QMetaType(QMetaType::Int));
    const QVariant nullReal(QMetaType(QMetaType::Double));
    q.addBindValue(t ? QVariant(t->perfect) : nullInt);
    q.addBindValue(t ? QVariant(t->good) : nullInt);
    q.addBindValue(t ? QVariant(t->close) : nullInt);
    q.addBindValue(t ? QVariant(t->missed) : nullInt);
    q.addBindValue(t ? QVariant(t->extra) : nullInt);
    q.addBindValue(t ? QVariant(t->meanMs) : nullReal);
    q.addBindValue(t ? QVariant(t->spreadMs) : nullReal);
    q.addBindValue(noteListText(run.wrongNotes));
    q.addBindValue(noteListText(run.missedNotes));
    if (!q.exec())
        return fail(q.lastError());
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail(q.lastError());
    return true;
}

// The inner join leaves out songs without runs, such as one that only has settings or whose runs
// were erased. An empty result can also mean a failed query, in which case lastError_ is set.
std::vector<SongSummary> PracticeStore::songs() {
    std::vector<SongSummary> out;
    if (!isOpen())
        return out;
    QSqlQuery q(d_->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT s.id, s.song_key, s.title, s.file_name, COUNT(r.id), MAX(r.started_ms), "
            "MAX(r.grade), s.notes, s.lyrics FROM songs s JOIN runs r ON r.song_id = s.id GROUP BY "
            "s.id "
            "ORDER BY MAX(r.started_ms) DESC, s.id"))) {
        lastError_ = errorText(q.lastError());
        return out;
    }
    while (q.next()) {
        SongSummary s;
        s.id = q.value(0).toLongLong();
        s.key = q.value(1).toString().toLatin1();
        s.title = q.value(2).toString();
        s.fileName = q.value(3).toString();
        s.runs = q.value(4).toInt();
        s.lastPractised = QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong());
        // MAX skips NULL grades, so it is NULL only when none of the song's runs has a grade.
        // bestGrade then stays unset, which differs from a best grade of 0.
        if (!q.value(6).isNull())
            s.bestGrade = q.value(6).toInt();
        s.notes = q.value(7).toString();
        s.lyrics = q.value(8).toString().split(kLyricSeparator);
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<qint64> PracticeStore::songId(const QByteArray& key) {
    if (!isOpen())
        return std::nullopt;
    QSqlQuery q(d_->db());
    q.prepare(QStringLiteral("SELECT id FROM songs WHERE song_key = ?"));
    q.addBindValue(QString::fromLatin1(key));
    if (q.exec() && q.next())
        return q.value(0).toLongLong();
    return std::nullopt;
}

// Runs with the same start time are ordered by row id, so the order is the same at each call.
std::vector<StoredRun> PracticeStore::runs(qint64 songId) {
    std::vector<StoredRun> out;
    if (!isOpen())
        return out;
    QSqlQuery q(d_->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT r.id, s.song_key, s.title, s.file_name, r.started_ms, r.duration_ms, r.way, "
        "r.passage_first, r.passage_last, r.tempo, r.tempo_percent, r.played, r.right_notes, "
        "r.t_perfect, r.t_good, r.t_close, r.t_missed, r.t_extra, r.t_mean, r.t_spread, "
        "r.wrong_notes, r.missed_notes, s.notes, s.lyrics FROM runs r JOIN songs s ON s.id = "
        "r.song_id "
        "WHERE r.song_id = ? ORDER BY r.started_ms, r.id"));
    q.addBindValue(songId);
    if (!q.exec()) {
        lastError_ = errorText(q.lastError());
        return out;
    }
    while (q.next()) {
        StoredRun s;
        s.id = q.value(0).toLongLong();
        RunRecord& r = s.run;
        r.songKey = q.value(1).toString().toLatin1();
        r.title = q.value(2).toString();
        r.fileName = q.value(3).toString();
        r.started = QDateTime::fromMSecsSinceEpoch(q.value(4).toLongLong());
        r.durationMs = q.value(5).toLongLong();
        const int way = q.value(6).toInt();
        // Any number other than 2 or 3 reads as Waiting, so the result is always a valid
        // enumerator.
        r.way = way == 2 ? PracticeWay::EveryKey
                         : (way == 3 ? PracticeWay::Timed : PracticeWay::Waiting);
        r.passageFirst = q.value(7).toInt();
        r.passageLast = q.value(8).toInt();
        r.tempo = q.value(9).toInt();
        r.tempoPercent = q.value(10).toInt();
        r.played = q.value(11).toInt();
        r.right = q.value(12).toInt();
        if (!q.value(13).isNull()) {
            RunTiming t;
            t.perfect = q.value(13).toInt();
            t.good = q.value(14).toInt();
            t.close = q.value(15).toInt();
            t.missed = q.value(16).toInt();
            t.extra = q.value(17).toInt();
            t.meanMs = q.value(18).toDouble();
            t.spreadMs = q.value(19).toDouble();
            r.timing = t;
        }
        r.wrongNotes = noteListFrom(q.value(20).toString());
        r.missedNotes = noteListFrom(q.value(21).toString());
        r.notes = q.value(22).toString();
        r.lyrics = q.value(23).toString().split(kLyricSeparator);
        out.push_back(std::move(s));
    }
    return out;
}

// Counts runs, not single mistakes. If one run has 7 and 9 wrong and 9 missed, and another has 9
// wrong, the result is note 9 twice, then note 7 once.
std::vector<WrongNoteCount> PracticeStore::mostWrong(qint64 songId, int limit) {
    std::vector<WrongNoteCount> out;
    if (!isOpen())
        return out;
    QSqlQuery q(d_->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT wrong_notes, missed_notes FROM runs WHERE song_id = ?"));
    q.addBindValue(songId);
    if (!q.exec())
        return out;
    std::map<int, int> counts;
    while (q.next()) {
        // A note wrong and missed in the same run went wrong once.
        std::vector<int> notes = noteListFrom(q.value(0).toString());
        const std::vector<int> missed = noteListFrom(q.value(1).toString());
        notes.insert(notes.end(), missed.begin(), missed.end());
        std::sort(notes.begin(), notes.end());
        // unique() removes only neighbouring duplicates, hence the sort before it.
        notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
        for (int n : notes)
            ++counts[n];
    }
    for (const auto& [note, times] : counts)
        out.push_back({note, times});
    // The map yields notes in ascending order and the stable sort preserves that among equal
    // counts, so ties list the lower note first.
    std::stable_sort(out.begin(), out.end(), [](const WrongNoteCount& a, const WrongNoteCount& b) {
        return a.times > b.times;
    });
    // A negative limit means no limit, and 0 gives an empty list.
    if (limit >= 0 && static_cast<int>(out.size()) > limit)
        out.resize(static_cast<std::size_t>(limit));
    return out;
}

// Songs without any graded run are absent from the result, not listed with 0.
std::vector<std::pair<QByteArray, int>> PracticeStore::bestGrades() {
    std::vector<std::pair<QByteArray, int>> out;
    if (!isOpen())
        return out;
    QSqlQuery q(d_->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT s.song_key, MAX(r.grade) FROM songs s JOIN runs r ON "
                               "r.song_id = s.id WHERE r.grade IS NOT NULL GROUP BY s.id")))
        return out;
    while (q.next())
        out.emplace_back(q.value(0).toString().toLatin1(), q.value(1).toInt());
    return out;
}

// Only the runs go. The song row and its settings remain, so songs() no longer lists it while
// setting() still answers. An id without runs also returns true.
bool PracticeStore::eraseSong(qint64 songId) {
    if (!isOpen())
        return false;
    QSqlQuery q(d_->db());
    q.prepare(QStringLiteral("DELETE FROM runs WHERE song_id = ?"));
    q.addBindValue(songId);
    if (!q.exec()) {
        lastError_ = errorText(q.lastError());
        return false;
    }
    return true;
}

bool PracticeStore::eraseAll() {
    if (!isOpen())
        return false;
    QSqlQuery q(d_->db());
    if (!q.exec(QStringLiteral("DELETE FROM runs"))) {
        lastError_ = errorText(q.lastError());
        return false;
    }
    return true;
}

// Nothing is returned for an unknown song, an unset name, a closed store or a failed query alike,
// so a caller can simply fall back to its default.
std::optional<QString> PracticeStore::setting(const QByteArray& key, const QString& name) {
    if (!isOpen())
        return std::nullopt;
    QSqlQuery q(d_->db());
    q.prepare(QStringLiteral("SELECT t.value FROM song_settings t JOIN songs s ON s.id = "
                             "t.song_id WHERE s.song_key = ? AND t.name = ?"));
    q.addBindValue(QString::fromLatin1(key));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

bool PracticeStore::setSetting(const QByteArray& key, const QString& title, const QString& name,
                               const QString& value) {
    if (!isOpen())
        return false;
    QSqlDatabase db = d_->db();
    QSqlQuery q(db);
    auto fail = [&](const QSqlError& e) {
        lastError_ = errorText(e);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q.lastError());
    // A setting may be saved before the song's first run, so the row is created when needed. An
    // existing song keeps its title, and addRun() later fills in the rest.
    q.prepare(QStringLiteral("INSERT INTO songs(song_key, title) VALUES(?, ?) "
                             "ON CONFLICT(song_key) DO NOTHING"));
    q.addBindValue(QString::fromLatin1(key));
    q.addBindValue(text(title));
    if (!q.exec())
        return fail(q.lastError());
    // Selecting from songs turns the key into its id within the same statement. Setting the same
    // name again overwrites the value, since song and name together form the primary key.
    q.prepare(QStringLiteral(
        "INSERT INTO song_settings(song_id, name, value) SELECT id, ?, ? FROM songs WHERE "
        "song_key = ? ON CONFLICT(song_id, name) DO UPDATE SET value = excluded.value"));
    q.addBindValue(name);
    q.addBindValue(text(value));
    q.addBindValue(QString::fromLatin1(key));
    if (!q.exec())
        return fail(q.lastError());
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail(q.lastError());
    return true;
}

} // namespace kelvitan
