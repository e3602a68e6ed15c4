#include "recoverystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

namespace kelvitan {

namespace {

const QString kPrefix = QStringLiteral("fumen-");
const QString kSuffix = QStringLiteral(".txt");

} // namespace

QStringList RecoveryStore::leftBehind() const {
    if (!enabled())
        return {};
    QStringList names = QDir(folder_).entryList({kPrefix + u'*' + kSuffix}, QDir::Files);
    // The names carry their time of creation, so that the newest sorts last.
    std::sort(names.begin(), names.end());
    QStringList copies;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QString path = QDir(folder_).filePath(*it);
        if (path != own_)
            copies << path;
    }
    return copies;
}

bool RecoveryStore::makeFolder(QString* error) const {
    QDir dir(folder_);
    if (!dir.exists() && !QDir().mkpath(folder_)) {
        *error = QStringLiteral("フォルダー「%1」を作れません。").arg(folder_);
        return false;
    }
    // The scores are the user's own work: no one else reads them.
    QFile::setPermissions(folder_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString RecoveryStore::newName() const {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int n = 0;; ++n) {
        const QString path = QDir(folder_).filePath(QStringLiteral("%1%2-%3%4")
                                                        .arg(kPrefix)
                                                        .arg(now, 16, 10, QLatin1Char('0'))
                                                        .arg(n, 4, 10, QLatin1Char('0'))
                                                        .arg(kSuffix));
        if (!QFileInfo::exists(path))
            return path;
    }
}

bool RecoveryStore::write(const QByteArray& bytes, QString* error) {
    if (!enabled())
        return true;
    if (!makeFolder(error))
        return false;
    const QString path = own_.isEmpty() ? newName() : own_;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    own_ = path;
    return true;
}

void RecoveryStore::removeOwn() {
    if (!own_.isEmpty())
        QFile::remove(own_);
    own_.clear();
}

ScoreFileRead RecoveryStore::readCopy(const QByteArray& bytes) {
    ScoreFileRead read = readScoreFile(bytes);
    if (!read.accepted)
        return read;
    // A note line without its lyric field reads as a lyric of one blank; the copy was
    // written from a note whose lyric was empty, and it is to come back as it was.
    QStringDecoder decode(kScoreFileCodec);
    const QString text = decode(bytes);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (std::size_t i = 0; i < read.notes.size(); ++i) {
        const qsizetype line = static_cast<qsizetype>(i) + 2;
        if (line < lines.size() && lines[line].size() == 5 && read.notes[i].song() == u" ")
            read.notes[i].setSong(QString());
    }
    return read;
}

} // namespace kelvitan
