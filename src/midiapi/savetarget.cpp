/*
 * Walks a chosen save name through its symbolic links by hand, one lstat and readlink at a time,
 * so that each link can be judged before it is followed. The walk ends at the first thing that is
 * not a link, at a name where nothing stands, or at a refusal.
 */
#include "savetarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvitan {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

bool followable(const QString& link, const struct stat& st) {
    struct stat folder {};
    const QByteArray dir = QFile::encodeName(QFileInfo(link).absolutePath());
    if (::stat(dir.constData(), &folder) != 0)
        return false;
    // In a folder of mode 1777 both bits are set, so the link's owner decides; in one of mode 0755
    // any link passes.
    const bool stickyAndOpen = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !stickyAndOpen || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

} // namespace

bool isSymLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

SaveTarget saveTargetOf(const QString& name) {
    SaveTarget t;
    t.name = name;
    QString at = QFileInfo(name).absoluteFilePath();
    for (int hops = 0;; ++hops) {
        struct stat st {};
        const QByteArray bytes = QFile::encodeName(at);
        if (::lstat(bytes.constData(), &st) != 0)
            break; // nothing there: a new file, or the end of a dangling link
        if (!S_ISLNK(st.st_mode)) {
            t.exists = true;
            break;
        }
        t.link = true;
        // Forty links may be followed: at the 41st, hops is 40 and the walk stops, which also ends
        // a circle.
        if (hops == kMaxLinks || !followable(at, st)) {
            t.refused = true;
            break;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(bytes.constData(), target.data(), std::size_t(target.size()));
        // readlink cuts a long target short without an error, so a completely filled buffer counts
        // as too long.
        if (n <= 0 || n >= target.size()) {
            t.refused = true;
            break;
        }
        target.truncate(n);
        // A relative link is taken from its own folder.
        at = QDir::cleanPath(
            QFileInfo(at).absoluteDir().absoluteFilePath(QFile::decodeName(target)));
    }
    t.path = at;
    return t;
}

} // namespace kelvitan
