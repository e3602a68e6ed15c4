#include "instancelock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace kelvitan {

InstanceLock::InstanceLock(QString path)
    : path_(std::move(path)), lock_(std::make_unique<QLockFile>(path_)) {
    // A copy may run for days: only a dead owner (by process id and name) makes
    // the lock stale, never its age.
    lock_->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    if (lock_->isLocked())
        return true;
    if (lock_->tryLock(0))
        return true;
    // Only a lock that another copy holds keeps this one from starting; a folder
    // the lock cannot be written to must not stop the program for good.
    return lock_->error() != QLockFile::LockFailedError;
}

QString InstanceLock::defaultPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("kelvitan.lock"));
}

} // namespace kelvitan
