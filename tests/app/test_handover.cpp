/*
 * Runs HandOver against a real local socket in a temporary folder and counts the two signals it
 * can emit, one for a handed file and one for a request to raise the window. Clients are either
 * raw sockets in the test's own thread or HandOver::send on a second thread, because the listening
 * side is served by the test's event loop and a blocking call there would stall it. The waits
 * therefore pump events with qWaitFor before the signal counts are read. The last test covers
 * whenNoDialog, which puts off a callback while a modal dialog is open.
 */
#include "app/handover.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace kelvitan;

namespace {

using namespace std::chrono_literals;

// Member order matters: the socket path comes from dir, and the spies attach to handOver, so both
// spies go first on destruction and the folder last.
struct HandOverFixture {
    QTemporaryDir dir;
    HandOver handOver{dir.filePath(QStringLiteral("socket"))};
    QSignalSpy files{&handOver, &HandOver::fileHanded};
    QSignalSpy raises{&handOver, &HandOver::raiseRequested};

    HandOverFixture() {
        EXPECT_TRUE(dir.isValid());
        EXPECT_TRUE(handOver.listen());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString makeFile(const QString& name) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kelvitan\r\nenddata\r\n");
        return f.fileName();
    }
    // Sends raw bytes as a client would and waits until the copy that runs closes the
    // connection; false if it never does.
    bool sendRaw(const QByteArray& bytes, bool hangUp = false) {
        QLocalSocket client;
        client.connectToServer(handOver.name());
        // Waiting with qWaitFor keeps the event loop turning, which the listening side in this
        // same thread needs in order to answer.
        if (!QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }))
            return false;
        client.write(bytes);
        client.flush();
        // With hangUp the client begins the close itself, so the returned true then says less
        // about the listening side than the signal counts do.
        if (hangUp)
            client.disconnectFromServer();
        const bool closed = QTest::qWaitFor(
            [&] { return client.state() == QLocalSocket::UnconnectedState; }, 10000);
        QCoreApplication::processEvents(); // the queued signals, if any
        return closed;
    }
    // HandOver::send blocks, as in a second copy: it runs beside this event loop.
    bool sendFromAnotherCopy(const QString& file) {
        // Three states: -1 while send still runs, then 0 for failure or 1 for success. It is
        // atomic because the thread writes it while the loop below polls it.
        std::atomic<int> result{-1};
        std::unique_ptr<QThread> copy(QThread::create(
            [&] { result = HandOver::send(file, 800ms, handOver.name()) ? 1 : 0; }));
        copy->start();
        const bool done = QTest::qWaitFor([&] { return result >= 0; }, 10000);
        // The thread's lambda refers to result and file by reference, so the thread has to end
        // before this function returns, even when the wait above timed out.
        copy->wait();
        QCoreApplication::processEvents();
        return done && result == 1;
    }
};

QByteArray message(const QString& path) {
    // The message is the path in the file system's encoding closed by one zero byte, so "song.txt"
    // becomes 9 bytes. The array is built by length because a "\0" literal would append as an
    // empty string.
    return QFile::encodeName(path) + QByteArray(1, '\0');
}

} // namespace

TEST(HandOver, ASecondCopysFileArrivesAsAnAbsolutePath) {
    HandOverFixture f;
    const QString score = f.makeFile(QStringLiteral("song.txt"));
    ASSERT_TRUE(f.sendFromAnotherCopy(score));
    ASSERT_EQ(f.files.count(), 1);
    EXPECT_EQ(f.files.at(0).at(0).toString(), score);
    EXPECT_EQ(f.raises.count(), 0);

    // A relative name is taken from the second copy's working folder.
    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process. The result is kept in sent and the old
    // folder restored before the assertion, so a failure can't leave later tests in a deleted
    // folder.
    ASSERT_TRUE(QDir::setCurrent(f.dir.path()));
    const bool sent = f.sendFromAnotherCopy(QStringLiteral("song.txt"));
    QDir::setCurrent(before);
    ASSERT_TRUE(sent);
    // The spy keeps the first file too, so the count goes from 1 to 2 and the new path is at index
    // 1.
    ASSERT_EQ(f.files.count(), 2);
    EXPECT_EQ(QFileInfo(f.files.at(1).at(0).toString()), QFileInfo(score));
}

TEST(HandOver, ASecondCopyWithoutAFileAsksForTheWindow) {
    HandOverFixture f;
    // A null file name still sends a request, which arrives as a raise and not as an empty path.
    ASSERT_TRUE(f.sendFromAnotherCopy(QString()));
    EXPECT_EQ(f.raises.count(), 1);
    EXPECT_EQ(f.files.count(), 0);
}

TEST(HandOver, WithoutARunningCopyTheSecondEndsAtOnce) {
    QTemporaryDir dir;
    // With nobody listening, send may run in the test's own thread, as no event loop has to answer
    // it.
    EXPECT_FALSE(HandOver::send(QStringLiteral("/etc/hostname"), 800ms,
                                dir.filePath(QStringLiteral("nobody"))));
    EXPECT_FALSE(HandOver::send(QStringLiteral("/etc/hostname"), 800ms, QString()));
}

TEST(HandOver, AnythingButAnExistingRegularFilesAbsolutePathIsDropped) {
    HandOverFixture f;
    const QString score = f.makeFile(QStringLiteral("song.txt"));
    ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
    const QString fifo = f.path(QStringLiteral("fifo"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a listener that tried it
    // could hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        const char* what;
        QByteArray bytes;
        bool hangUp;
    } cases[] = {
        {"a relative path", message(QStringLiteral("song.txt")), false},
        {"a folder", message(f.path(QStringLiteral("folder"))), false},
        {"a FIFO", message(fifo), false},
        {"a path that does not exist", message(f.path(QStringLiteral("gone.txt"))), false},
        {"a path longer than any", QByteArray(HandOver::kMaxPath + 1, '/') + '\0', false},
        {"a long message without an end", QByteArray(1 << 20, 'a'), false},
        {"no end, then silence", QFile::encodeName(score), false},
        {"no end, then the client hangs up", QFile::encodeName(score), true},
    };
    // The cases share one fixture, so a signal that arrives late from one case still fails the
    // zero counts of the next.
    for (const auto& c : cases) {
        EXPECT_TRUE(f.sendRaw(c.bytes, c.hangUp)) << c.what << ": the connection stays open";
        EXPECT_EQ(f.files.count(), 0) << c.what;
        EXPECT_EQ(f.raises.count(), 0) << c.what;
    }
    // After all that, a good message still gets through.
    EXPECT_TRUE(f.sendRaw(message(score)));
    EXPECT_EQ(f.files.count(), 1);
}

TEST(HandOver, AHalfWrittenMessageIsCutOffAndOthersGoOnMeanwhile) {
    HandOverFixture f;
    const QString score = f.makeFile(QStringLiteral("song.txt"));
    QLocalSocket silent;
    silent.connectToServer(f.handOver.name());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.state() == QLocalSocket::ConnectedState; }));
    // Five bytes without the closing zero leave the message unfinished while the connection stays
    // open.
    silent.write(QFile::encodeName(score).left(5));
    silent.flush();

    // While it keeps silent, another client is served.
    ASSERT_TRUE(f.sendRaw(message(score)));
    EXPECT_EQ(f.files.count(), 1);
    // Still connected here shows that serving the other client was not what ended the silent one.
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);

    // Then the silent one is closed by the copy that runs, having changed nothing.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.files.count(), 1);
}

TEST(HandOver, SilentClientsBeyondTheLimitMakeRoomForANewOne) {
    HandOverFixture f;
    const QString score = f.makeFile(QStringLiteral("song.txt"));
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // Three times the limit makes sure that older clients must be dropped. The vector owns the
    // sockets, so they stay open on this side.
    for (int i = 0; i < 3 * HandOver::kMaxClients; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(f.handOver.name());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& s : silent)
            if (s->state() != QLocalSocket::ConnectedState)
                return false;
        return true;
    }));
    // The copy that runs closes the oldest as new ones come, and serves the newest.
    EXPECT_TRUE(f.sendRaw(message(score)));
    EXPECT_EQ(f.files.count(), 1);
    // The first socket made is the oldest. The event loop ran inside sendRaw, so its state is up
    // to date by now.
    EXPECT_EQ(silent.front()->state(), QLocalSocket::UnconnectedState);
}

TEST(HandOver, ASocketLeftByADeadCopyIsTakenOver) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("socket"));
    // An ordinary file at the socket's path is enough to occupy the name that listen has to claim.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    HandOver handOver(name);
    EXPECT_TRUE(handOver.listen());
    // Only the user may connect.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    // The mask 077 covers the group and other bits: mode 0600 gives 0, while 0660 would give 060
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(HandOver, AHandedFileWaitsForTheOpenMessageBox) {
    QWidget owner;
    owner.show();
    // Declared after owner so that it is destroyed first. Otherwise owner would delete its child,
    // which lives on the stack.
    QDialog box(&owner);
    box.setModal(true);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    bool opened = false;
    // The callback is held back until the box closes, so opened must outlive the wait below.
    whenNoDialog(&owner, [&] { opened = true; });
    EXPECT_FALSE(opened) << "opened under the box the user is answering";
    box.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }));

    bool atOnce = false;
    whenNoDialog(&owner, [&] { atOnce = true; });
    // Checked without running the event loop in between: with no dialog open the callback has to
    // run inside the call itself.
    EXPECT_TRUE(atOnce);
}
