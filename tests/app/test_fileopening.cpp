/*
 * Checks that opening a path never blocks the window, whatever the path names: a score, a FIFO, a
 * device, a folder or a link that changes underway. OpeningFixture provides a window, a score and
 * a FIFO; deliver() sends a path in by hand-over or by a menu, and FifoWatchdog frees a window
 * stuck on the FIFO so that the test can fail. The last two tests cover what happens while a modal
 * box is open: hand-overs wait and shrink to the newest, and a second start raises the box.
 */
#include "app/handover.h"
#include "app/importcommands.h"
#include "midiapi/windowraise.h"
#include "windowfixture.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

using namespace std::chrono_literals;

// Should the window ever wait in an open() for a FIFO's writer, this plays the writer
// after a long grace (so the test fails instead of hanging) and says so.
class FifoWatchdog {
  public:
    // The thread sleeps on the condition variable for up to 20 seconds. If disarm() sets done_ in
    // that time, it ends without touching the FIFO and fired_ stays false.
    explicit FifoWatchdog(QByteArray fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] {
            std::unique_lock lock(m_);
            if (cv_.wait_for(lock, 20s, [this] { return done_; }))
                return;
            // Repeats every 100 ms until disarmed, because the window may get stuck on the FIFO
            // more than once.
            while (!done_) {
                fired_ = true;
                // Without O_NONBLOCK this open would itself wait for a reader. With it, the call
                // fails at once when nobody is reading; when the window is waiting, it succeeds,
                // and the close that follows gives the window an end of file.
                const int fd = ::open(fifo_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                cv_.wait_for(lock, 100ms, [this] { return done_; });
            }
        });
    }
    ~FifoWatchdog() { disarm(); }
    // True when the window had to be let go.
    bool disarm() {
        {
            // The lock is released before the join below, since the thread needs it to wake and
            // see done_.
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        // The destructor calls disarm() again after a test has done so; the second call finds
        // nothing to join. Once the thread has ended, fired_ can be read without the lock.
        if (thread_.joinable())
            thread_.join();
        return fired_;
    }

  private:
    QByteArray fifo_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    // Started in the constructor's body, when the members it uses already exist.
    std::thread thread_;
};

// Points LINK at TARGET in one step, as a rename does.
void pointLink(const QString& link, const QString& target) {
    // symlink() fails on an existing name, so the link is made under a spare name and renamed over
    // the old one. Someone opening LINK finds the old target or the new one, never a missing name.
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(fresh).constData()), 0);
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()),
              0);
}

struct OpeningFixture : WindowFixture {
    QTemporaryDir dir;
    QString score, fifo;

    OpeningFixture() {
        start();
        score = dir.filePath(QStringLiteral("sakura.txt"));
        QFile f(score);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringEncoder("windows-31j")
                    .encode(QStringLiteral("kelvitan\r\nS13600さくら\r\nE04  さ\r\nenddata\r\n")));
        // Closed here so the score is on disk before a test opens it.
        f.close();
        fifo = dir.filePath(QStringLiteral("fifo"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
};

// How a path reaches the window.
enum class Route { HandedOver, OpenMenu, ImportMenu };

// Hands PATH to the window by ROUTE; BETWEEN runs after the look a hand-over takes at
// the name and before the window opens it (for the menus: before the command).
void deliver(OpeningFixture& f, Route route, const QString& path,
             const std::function<void()>& between) {
    switch (route) {
    case Route::HandedOver:
        // The look comes first and the swap after it, so a path can pass as a score and be a FIFO
        // by the time openFile gets it. A refused path ends here, without running BETWEEN and
        // without a message.
        if (!HandOver::acceptable(path))
            return; // dropped unseen, as the running copy does
        between();
        f.window->openFile(path);
        break;
    case Route::OpenMenu:
        between();
        f.chooser.paths.push_back(path);
        f.window->menus().fileopen->trigger();
        break;
    case Route::ImportMenu:
        between();
        f.chooser.paths.push_back(path);
        f.window->imports().midiimport()->trigger();
        break;
    }
}

} // namespace

TEST(FileOpening, EveryKindOfPathGetsAMessageOrTheScoreAndNeverHoldsTheWindow) {
    // Score means the title changes and nothing is reported, Message means one report and the old
    // title, Dropped means neither.
    enum class Expect { Score, Message, Dropped };
    struct Case {
        const char* what;
        std::function<QString(OpeningFixture&)> make; // the path handed
        std::function<void(OpeningFixture&, const QString&)> between = {};
        // what each route gives: hand-over, open menu, import menu
        Expect handedOver, openMenu, importMenu;
    };
    // Makes the name "song" in the fixture's own folder, so each run has a link of its own to
    // repoint.
    const auto linkTo = [](OpeningFixture& f, const QString& target) {
        const QString link = f.dir.filePath(QStringLiteral("song"));
        pointLink(link, target);
        return link;
    };
    const Case cases[] = {
        {"a regular file",
         [](OpeningFixture& f) { return f.score; },
         {},
         Expect::Score,
         Expect::Score,
         Expect::Message /* a score is not a song */},
        {"a FIFO",
         [](OpeningFixture& f) { return f.fifo; },
         {},
         Expect::Dropped,
         Expect::Message,
         Expect::Message},
        {"a link to a score, swapped for a FIFO after the look",
         [&](OpeningFixture& f) { return linkTo(f, f.score); },
         [](OpeningFixture& f, const QString& link) { pointLink(link, f.fifo); }, Expect::Message,
         Expect::Message, Expect::Message},
        {"/dev/zero",
         [](OpeningFixture&) { return QStringLiteral("/dev/zero"); },
         {},
         Expect::Dropped,
         Expect::Message,
         Expect::Message},
        {"a folder",
         [](OpeningFixture& f) { return f.dir.path(); },
         {},
         Expect::Dropped,
         Expect::Message,
         Expect::Message},
        {"a dangling link",
         [&](OpeningFixture& f) { return linkTo(f, f.dir.filePath(QStringLiteral("gone"))); },
         {},
         Expect::Dropped,
         Expect::Message,
         Expect::Message},
        {"a file of /proc, which says it is empty",
         [](OpeningFixture&) { return QStringLiteral("/proc/self/status"); },
         {},
         Expect::Message,
         Expect::Message,
         Expect::Message},
    };
    for (const Case& c : cases) {
        for (const Route route : {Route::HandedOver, Route::OpenMenu, Route::ImportMenu}) {
            SCOPED_TRACE(testing::Message() << c.what << ", route " << int(route));
            // A new window and folder for each of the 21 runs (seven kinds by three routes),
            // because a swap or an opened score would carry over into the next.
            OpeningFixture f;
            const QString path = c.make(f);
            const Expect expect = route == Route::HandedOver ? c.handedOver
                                  : route == Route::OpenMenu ? c.openMenu
                                                             : c.importMenu;
            // Declared after the fixture, so it is gone before the folder with the FIFO is
            // removed.
            FifoWatchdog watchdog(QFile::encodeName(f.fifo));
            deliver(f, route, path, [&] {
                if (c.between)
                    c.between(f, path);
            });
            EXPECT_FALSE(watchdog.disarm()) << "the window waited for a writer of the FIFO";
            EXPECT_EQ(f.prompter.reports.size(), expect == Expect::Message ? 1 : 0)
                << f.prompter.reports.join(u'|').toStdString();
            // The report must name the path, except for the score refused by the import and the
            // /proc file. The check for an empty list is needed because the EXPECT above does not
            // stop the test.
            if (expect == Expect::Message && !f.prompter.reports.isEmpty() && path != f.score &&
                !path.startsWith(QLatin1String("/proc"))) {
                EXPECT_TRUE(f.prompter.reports[0].contains(path))
                    << f.prompter.reports[0].toStdString();
            }
            EXPECT_EQ(f.window->nametext()->text(), expect == Expect::Score
                                                        ? QStringLiteral("さくら")
                                                        : QStringLiteral("Kelvitan"));
        }
    }
}

TEST(FileOpening, ALinkFlippingBetweenAScoreAndAFifoNeverHoldsTheWindow) {
    OpeningFixture f;
    const QString link = f.dir.filePath(QStringLiteral("song"));
    pointLink(link, f.score);
    std::atomic<bool> stop{false};
    // Starts with the FIFO because the link already points at the score. Results are ignored: a
    // spare link left over from one round is simply renamed in the next.
    std::thread flipper([&] {
        for (bool toFifo = true; !stop; toFifo = !toFifo) {
            const QString fresh = link + QStringLiteral(".flip");
            ::symlink(QFile::encodeName(toFifo ? f.fifo : f.score).constData(),
                      QFile::encodeName(fresh).constData());
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData());
        }
    });
    // The 20 seconds run once for the whole loop, so a larger kTries must still finish well within
    // them.
    FifoWatchdog watchdog(QFile::encodeName(f.fifo));
    constexpr int kTries = 300;
    for (int i = 0; i < kTries; ++i) {
        // Both are put back before each try; otherwise a title left by an earlier success would
        // pass for this one's.
        f.prompter.reports.clear();
        f.window->nametext()->setText(QStringLiteral("Kelvitan"));
        f.window->openFile(link);
        const bool isScore = f.window->nametext()->text() == QStringLiteral("さくら");
        // Each try ends as one of the two: the score, or a message about the FIFO.
        EXPECT_EQ(f.prompter.reports.size(), isScore ? 0 : 1) << "try " << i;
    }
    // The flipper uses the fixture and the link by reference, so it has to end before they go.
    stop = true;
    flipper.join();
    EXPECT_FALSE(watchdog.disarm()) << "the window waited for a writer of the FIFO";
}

TEST(FileOpening, HandOversWhileABoxIsOpenWaitAsOneTheNewest) {
    QWidget owner;
    owner.show();
    QStringList opened;
    // The callback writes to opened, which is declared earlier and so outlives pending.
    PendingHandOver pending([&](const QString& path) { opened << path; });

    // Nothing open: at once.
    pending.hand(QStringLiteral("/a.txt"));
    EXPECT_EQ(opened, QStringList{"/a.txt"});
    EXPECT_FALSE(pending.waiting());

    QDialog box(&owner);
    box.setModal(true);
    box.show();
    // Waits until Qt counts the box as modal, so the hand-overs below come while it blocks.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    for (int i = 0; i < 5000; ++i)
        pending.hand(QStringLiteral("/many/%1.txt").arg(i));
    EXPECT_TRUE(pending.waiting());
    // Three retry periods give the timer several chances to open something too early; the one
    // entry is still /a.txt.
    QTest::qWait(3 * int(PendingHandOver::kRetry.count()));
    EXPECT_EQ(opened.size(), 1) << "opened under the box the user is answering";
    // One timer waits for all of them.
    EXPECT_EQ(pending.findChildren<QTimer*>().size(), 1);

    box.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }));
    // Waits on after the newest path has opened, to show that the other 4999 don't follow.
    QTest::qWait(3 * int(PendingHandOver::kRetry.count()));
    EXPECT_EQ(opened, (QStringList{"/a.txt", "/many/4999.txt"}));
    EXPECT_FALSE(pending.waiting());
}

TEST(FileOpening, ASecondStartBringsUpTheOpenBoxNotTheWindowOverIt) {
    OpeningFixture f;
    QWidget other;
    other.show();
    // Another window takes the focus first, so the window becoming active can be credited to the
    // call.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // No box: the window itself.
    bringProgramToFront(f.window.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == f.window.get(); }));

    QDialog box(f.window.get());
    box.setModal(true);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The call is given the main window, yet the box above it must become active.
    bringProgramToFront(f.window.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &box; }));
    EXPECT_TRUE(f.window->isVisible());
    box.close();
}
