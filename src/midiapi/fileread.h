#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace kelvitan {

// A file the program reads (a score, a song to import), taken in through one
// descriptor: the name is opened once, without waiting (a FIFO or a device never
// holds the window up), and what was opened is what is checked and read. A path
// swapped for something else between a look at the name and the read changes
// nothing: the look is never trusted.
struct FileRead {
    enum class Problem {
        None,       // bytes hold the whole file
        Missing,    // nothing of that name (danglingLink: a link leading nowhere)
        Folder,     // a folder
        NotRegular, // a FIFO, a device, a socket: it might never end
        TooLarge,   // more than the limit (size: what the file system says, or more)
        CannotOpen, // the system refused it (error, errorString say why)
        CannotRead, // the read failed part way
    };
    Problem problem = Problem::None;
    QByteArray bytes;
    qint64 size = 0;
    bool danglingLink = false;
    QFileDevice::FileError error = QFileDevice::NoError;
    QString errorString;

    bool ok() const { return problem == Problem::None; }
};

// Reads PATH whole when it is a regular file of at most MAXBYTES. A file that says it
// is empty (those of /proc) is read all the same, up to the limit. Of a larger one,
// bytes holds the first HEADBYTES, so that what it is can still be told.
FileRead readRegularFile(const QString& path, qint64 maxBytes, qint64 headBytes = 0);

} // namespace kelvitan
