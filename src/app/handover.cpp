#include "handover.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvitan {

namespace {

// The runtime folder is the user's own already; the peer's user id is checked all
// the same, in case the folder is not what it should be.
bool fromThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}

} // namespace

HandOver::HandOver(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

HandOver::~HandOver() = default;

QString HandOver::defaultName() {
    // Qt makes sure the folder is the user's alone (mode 0700), or gives none.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        return {};
    return QDir(dir).filePath(QStringLiteral("kelvitan-handover"));
}

bool HandOver::acceptable(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st {};
    // stat follows links: a link to a score opens the score.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HandOver::listen() {
    if (name_.isEmpty() || server_)
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket still there is a dead copy's.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &HandOver::accept);
    return true;
}

void HandOver::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!fromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A new client sends at once; one that has kept silent longest makes room.
        if (clients_.size() >= kMaxClients)
            finish(clients_.front());
        clients_.push_back(socket);
        socket->setProperty("open", true);
        // Qt reads no further than one message can be long.
        socket->setReadBufferSize(kMaxPath + 1);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] { finish(socket); });
        timer->start(kMessageTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrom(socket);
            finish(socket);
        });
        readFrom(socket);
    }
}

void HandOver::readFrom(QLocalSocket* socket) {
    if (!socket->property("open").toBool())
        return;
    const QByteArray bytes = socket->peek(kMaxPath + 1);
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0) {
        if (bytes.size() > kMaxPath)
            finish(socket); // too long to be a path
        return;
    }
    const QString path = QFile::decodeName(bytes.left(end));
    finish(socket);
    // The window acts after this handler, so what it does (a message box, a
    // performance stopped) never runs inside the socket's own signal.
    if (end == 0) {
        QMetaObject::invokeMethod(this, &HandOver::raiseRequested, Qt::QueuedConnection);
    } else if (acceptable(path)) {
        QMetaObject::invokeMethod(
            this, [this, path] { emit fileHanded(path); }, Qt::QueuedConnection);
    }
}

void HandOver::finish(QLocalSocket* socket) {
    if (!socket->property("open").toBool())
        return;
    socket->setProperty("open", false);
    clients_.removeOne(socket);
    // The sender waits for this close as its answer.
    socket->abort();
    socket->deleteLater();
}

bool HandOver::send(const QString& file, std::chrono::milliseconds budget, const QString& name) {
    if (name.isEmpty())
        return false;
    QByteArray message;
    if (!file.isEmpty())
        message = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    if (message.size() > kMaxPath)
        return false; // the running copy would drop it
    message.append('\0');

    QElapsedTimer clock;
    clock.start();
    auto left = [&] {
        return static_cast<int>(std::max<qint64>(0, budget.count() - clock.elapsed()));
    };
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(left()))
        return false;
    if (socket.write(message) != message.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left()))
            return false;
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(left());
}

void whenNoDialog(QObject* context, std::function<void()> action) {
    if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        action();
        return;
    }
    constexpr int kRetryMs = 100;
    QTimer::singleShot(kRetryMs, context, [context, action = std::move(action)]() mutable {
        whenNoDialog(context, std::move(action));
    });
}

namespace {

bool dialogOpen() {
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

} // namespace

PendingHandOver::PendingHandOver(std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(kRetry);
    connect(retry_, &QTimer::timeout, this, &PendingHandOver::tryOpen);
}

void PendingHandOver::hand(const QString& path) {
    path_ = path;
    tryOpen();
}

void PendingHandOver::tryOpen() {
    if (path_.isEmpty())
        return;
    if (dialogOpen()) {
        // One timer for however many files wait: a running one is left to run.
        if (!retry_->isActive())
            retry_->start();
        return;
    }
    // Taken first: opening may show a box, and a hand-over during it waits anew.
    const QString path = std::exchange(path_, QString());
    open_(path);
}

} // namespace kelvitan
