#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace kelvitan {

// Tells whether another copy of the program runs. The lock is held until this
// object goes; a lock left by a copy that crashed or was killed does not count.
class InstanceLock {
  public:
    // The lock is made at `path`; where that cannot be (a read-only folder), it is made in
    // `fallbackDir`, a folder of the user's own, and only failing that too is the check
    // given up.
    explicit InstanceLock(QString path = defaultPath(), QString fallbackDir = fallbackFolder());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False while another living process holds the lock.
    bool acquire();
    // Where the lock is made: `path`, or the fallback once the first could not be made.
    QString path() const { return path_; }

    // "kelvitan.lock" in the user's runtime folder, else in the temporary folder.
    static QString defaultPath();
    // "kelvitan" in the user's cache folder; made with access for the user alone.
    static QString fallbackFolder();

  private:
    enum class Outcome { Locked, HeldByAnother, CannotLock };
    Outcome tryAt(const QString& path);

    QString path_;
    QString fallbackDir_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace kelvitan
