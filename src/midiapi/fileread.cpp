/*
 * Reads a regular file into memory within a byte limit and sorts failures into problem codes. One
 * descriptor serves throughout: open, fstat for type and size, then QFile for the read. Returns
 * made before QFile takes the descriptor close it by hand; after that QFile closes it. The limit
 * is checked twice, against the stated size and against the bytes that arrived.
 */
#include "fileread.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvitan {

namespace {

QString systemText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

FileRead readRegularFile(const QString& path, qint64 maxBytes, qint64 headBytes) {
    FileRead r;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; O_NOCTTY: a
    // terminal never becomes the program's.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, because the lstat below can overwrite errno.
        const int err = errno;
        r.problem = FileRead::Problem::CannotOpen;
        if (err == ENOENT) {
            struct stat link {};
            r.problem = FileRead::Problem::Missing;
            // open follows links and lstat does not, so a link found here under a missing name
            // leads nowhere.
            r.danglingLink = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        }
        r.error = err == EMFILE || err == ENFILE || err == ENOMEM ? QFileDevice::ResourceError
                                                                  : QFileDevice::OpenError;
        r.errorString = systemText(err);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.problem = FileRead::Problem::CannotOpen;
        r.error = QFileDevice::OpenError;
        r.errorString = systemText(errno);
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.problem = S_ISDIR(st.st_mode) ? FileRead::Problem::Folder : FileRead::Problem::NotRegular;
        ::close(fd);
        return r;
    }
    r.size = st.st_size;
    // A regular file never blocks; reads then wait for the disk as they should.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        r.problem = FileRead::Problem::CannotOpen;
        r.error = file.error();
        r.errorString = file.errorString();
        return r;
    }
    if (st.st_size > maxBytes) {
        r.problem = FileRead::Problem::TooLarge;
        r.bytes = file.read(headBytes);
        return r;
    }
    // One byte more than the limit tells a file that grew since the fstat.
    r.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        r.problem = FileRead::Problem::CannotRead;
        r.error = file.error();
        r.errorString = file.errorString();
        // A partial read is dropped, so its bytes cannot pass for the whole file.
        r.bytes.clear();
        return r;
    }
    if (r.bytes.size() > maxBytes) {
        r.problem = FileRead::Problem::TooLarge;
        // A file stating 0 bytes, with a limit of 100, gets here with 101 read: size becomes 101,
        // and bytes keeps only the first headBytes.
        r.size = std::max<qint64>(r.size, r.bytes.size());
        r.bytes.truncate(headBytes);
    }
    return r;
}

} // namespace kelvitan
