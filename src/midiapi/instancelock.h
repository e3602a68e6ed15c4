#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace kelvitan {

// Tells whether another copy of the program runs. The lock is held until this
// object goes; a lock left by a copy that crashed or was killed does not count.
class InstanceLock {
  public:
    explicit InstanceLock(QString path = defaultPath());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False while another living process holds the lock.
    bool acquire();
    QString path() const { return path_; }

    // "kelvitan.lock" in the user's runtime folder, else in the temporary folder.
    static QString defaultPath();

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace kelvitan
