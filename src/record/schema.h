#pragma once

#include <QString>

class QSqlDatabase;

namespace kelvitan {

struct CheckResult {
    bool ok = false;
    bool damaged = false; // the file is not a sound database: move it aside
    QString error;
};

// The version the file's schema is at; 0 for a new file.
int storedVersion(const QSqlDatabase& db);

// Checks an opened file (PRAGMA quick_check), sets the connection up (WAL, foreign
// keys) and brings the schema to upToVersion, each step in its own transaction.
CheckResult checkAndPrepare(QSqlDatabase& db, int upToVersion);

// Renames a damaged file, with its journal files, to NAME.damaged-DATE; returns the
// new name, empty when it could not be moved.
QString moveAside(const QString& path);

} // namespace kelvitan
