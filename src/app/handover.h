#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace kelvitan {

// A file started with a second copy reaches the copy that runs: the running copy
// listens on a local socket of the user's own, and a second start sends the absolute
// path of its file (or nothing, to bring the window to the front) and ends.
//
// One message per connection: the path's bytes ended by a NUL byte. Whatever else
// arrives (too long, never ended, not an existing regular file's absolute path) is
// dropped without a word, and no client can hold the window up.
class HandOver final : public QObject {
    Q_OBJECT
  public:
    // A path as the file system takes it; longer paths cannot be opened anyway.
    static constexpr qsizetype kMaxPath = 4096;
    // How long a connection may take to deliver its message.
    static constexpr std::chrono::milliseconds kMessageTimeout{1000};
    // Clients served at once; a new one beyond them closes the oldest.
    static constexpr qsizetype kMaxClients = 8;

    explicit HandOver(QString name = defaultName(), QObject* parent = nullptr);
    ~HandOver() override;

    // Starts listening; only the copy that holds the single-instance lock calls this,
    // so a socket left by a copy that crashed is taken over.
    bool listen();
    QString name() const { return name_; }

    // Sends FILE (made absolute here; empty for none) to the copy that runs, within
    // BUDGET in all. False when no copy answered in time; the caller ends either way.
    static bool send(const QString& file, std::chrono::milliseconds budget,
                     const QString& name = defaultName());

    // "kelvitan-handover" in the user's runtime folder; empty when there is none.
    static QString defaultName();

    // Whether a received path may be acted on: absolute, an existing regular file.
    static bool acceptable(const QString& path);

  signals:
    // A second copy was started with this file (an existing regular file).
    void fileHanded(const QString& path);
    // A second copy was started: the window comes to the front.
    void raiseRequested();

  private:
    void accept();
    void readFrom(QLocalSocket* socket);
    void finish(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_ = nullptr;
    QList<QLocalSocket*> clients_; // oldest first
};

// Runs ACTION at once, or once no dialog or menu of the program is open any more: a
// file handed over never lands under a question the user is answering.
void whenNoDialog(QObject* context, std::function<void()> action);

// The files handed over while a dialog is open wait as one: the newest. A file
// manager that opens many scores at once opens the last; thousands of hand-overs
// cost one wait, and at most one message box after the dialog.
class PendingHandOver final : public QObject {
    Q_OBJECT
  public:
    // How often an open dialog is looked at again.
    static constexpr std::chrono::milliseconds kRetry{100};

    explicit PendingHandOver(std::function<void(const QString&)> open, QObject* parent = nullptr);

    // Opens PATH now, or once no dialog or menu is open, in place of any file still waiting.
    void hand(const QString& path);
    bool waiting() const { return !path_.isEmpty(); }

  private:
    void tryOpen();

    std::function<void(const QString&)> open_;
    QString path_;
    QTimer* retry_;
};

} // namespace kelvitan
