#pragma once

#include "score/scorefile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvitan {

// The folder of recovery copies: score files of scores that no save has written. The
// window's current score owns at most one copy; the copies of scores it replaced, and
// of earlier runs, are left behind until they are opened again.
class RecoveryStore {
  public:
    // An empty folder keeps nothing.
    explicit RecoveryStore(QString folder) : folder_(std::move(folder)) {}

    bool enabled() const { return !folder_.isEmpty(); }
    const QString& folder() const { return folder_; }

    // The copies left behind, newest first; the current score's own is not among them.
    QStringList leftBehind() const;
    const QString& own() const { return own_; }

    // Writes the current score's copy, whole or not at all; on failure, why.
    bool write(const QByteArray& bytes, QString* error);
    // The current score needs no copy any more.
    void removeOwn();
    // The current score is replaced: its copy, if any, stays behind to be recovered.
    void releaseOwn() { own_.clear(); }
    // A copy left behind is the current score's own again.
    void adopt(const QString& path) { own_ = path; }

    // A copy read back as the score that was written into it.
    static ScoreFileRead readCopy(const QByteArray& bytes);

  private:
    bool makeFolder(QString* error) const;
    QString newName() const;

    QString folder_;
    QString own_;
};

} // namespace kelvitan
