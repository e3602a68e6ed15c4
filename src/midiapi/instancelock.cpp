#include "instancelock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace kelvitan {

namespace {

const QString kLockName = QStringLiteral("kelvitan.lock");

// The folder, made if need be, with access for the user alone; false when it is not a
// folder of the user's own (another user's folder must not hold the user's lock).
bool privateFolder(const QString& dir) {
    if (!QDir().mkpath(dir))
        return false;
    const QFileInfo info(dir);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
        return false;
    const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    return QFile::setPermissions(dir, userOnly);
}

} // namespace

InstanceLock::InstanceLock(QString path, QString fallbackDir)
    : path_(std::move(path)), fallbackDir_(std::move(fallbackDir)) {}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::tryAt(const QString& path) {
    lock_ = std::make_unique<QLockFile>(path);
    // A copy may run for days: only a dead owner (by process id and name) makes
    // the lock stale, never its age.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return Outcome::Locked;
    if (lock_->error() != QLockFile::LockFailedError)
        return Outcome::CannotLock;
    // A dead copy's lock that Qt could not remove (a folder turned read-only)
    // holds nobody: the lock has to move, or the program would never start again.
    qint64 pid = 0;
    QString host, app;
    if (lock_->getLockInfo(&pid, &host, &app) && pid > 0 && host == QSysInfo::machineHostName() &&
        ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Outcome::CannotLock;
    return Outcome::HeldByAnother;
}

bool InstanceLock::acquire() {
    if (lock_ && lock_->isLocked())
        return true;
    switch (tryAt(path_)) {
    case Outcome::Locked:
        return true;
    case Outcome::HeldByAnother:
        return false;
    case Outcome::CannotLock:
        break;
    }
    if (fallbackDir_.isEmpty() || !privateFolder(fallbackDir_))
        return true;
    // From now on this lock lives in the fallback, as every copy's that meets the same folder.
    path_ = QDir(fallbackDir_).filePath(kLockName);
    fallbackDir_.clear();
    // Only a lock that another copy holds keeps this one from starting; a folder
    // the lock cannot be written to must not stop the program for good.
    return tryAt(path_) != Outcome::HeldByAnother;
}

QString InstanceLock::defaultPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return QDir(dir).filePath(kLockName);
}

QString InstanceLock::fallbackFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("kelvitan"));
}

} // namespace kelvitan
