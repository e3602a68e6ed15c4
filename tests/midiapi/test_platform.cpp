/*
 * Exercises what touches the desktop system: MIDI message unpacking, file dialogs, the output
 * description, the lock that admits one running copy, and the system MIDI ports. The dialog tests
 * queue a timer that inspects and rejects the dialog from inside its own event loop. The lock
 * tests fork real processes and kill them, because a lock left by a dead process has to be told
 * from one that is held. Where a result depends on the machine, such as its ports or whether a
 * folder can be made read-only, the tests adapt to what they find.
 */
#include "midiapi/filechooser.h"

#include "midiapi/instancelock.h"
#include "midiapi/midioutput.h"
#include "midiapi/outputsummary.h"
#include "midiapi/pulsestream.h"
#include "midiapi/rtmidioutput.h"
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvitan {
namespace {

// ---- short messages

struct UnpackCase {
    const char* what;
    std::uint32_t message;
    std::uint8_t status, data1, data2;
    int size;
};

// The status is in the lowest byte, with the data bytes above it: 0x794890 splits into 0x90, 0x48
// = 72 and 0x79 = 121. A size of 2 marks a program change, which has one data byte, and a size of
// 0 means there is nothing to send even though status is filled in.
TEST(UnpackShortMessage, TheProgramsMessages) {
    const UnpackCase cases[] = {
        {"note on 72, velocity 121", 0x794890, 0x90, 72, 121, 3},
        {"note off 72 (velocity 0)", 0x004890, 0x90, 72, 0, 3},
        {"note on 96, space bar", 0x796090, 0x90, 96, 121, 3},
        {"all sound off", 0x000078B0, 0xB0, 120, 0, 3},
        {"program change, organ", 0x000003C0, 0xC0, 3, 0, 2},
        {"program change, piano", 0x000000C0, 0xC0, 0, 0, 2},
        {"program change, guitar", 0x000018C0, 0xC0, 24, 0, 2},
        {"bits 24 to 31 are ignored", 0xFF794890, 0x90, 72, 121, 3},
        {"system message is not sent", 0x000000F8, 0xF8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShortMessageBytes b = unpackShortMessage(c.message);
        EXPECT_EQ(b.status, c.status);
        EXPECT_EQ(b.data1, c.data1);
        EXPECT_EQ(b.data2, c.data2);
        EXPECT_EQ(b.size, c.size);
    }
}

// ---- file chooser filters

// The patterns Qt's file dialog takes from a filter line: the last parentheses
// (the same expression QPlatformFileDialogHelper uses).
QStringList patternsOf(const QString& filterLine) {
    // The first group is greedy and the second admits no parentheses, so for "Songs(*.*) (*)" the
    // first takes "Songs(*.*) " and the second is left with "*".
    static const QRegularExpression re(
        QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    const auto m = re.match(filterLine);
    return m.hasMatch() ? m.captured(2).split(u' ', Qt::SkipEmptyParts) : QStringList{};
}

// One matching pattern is enough, and a line without patterns accepts nothing.
bool filterAccepts(const QString& filterLine, const QString& fileName) {
    return QDir::match(patternsOf(filterLine), fileName);
}

TEST(NameFilters, AllFilesMatchesNamesWithAndWithoutDot) {
    const QString filters =
        nameFilters(QStringLiteral("全てのファイル(*.*)"), QStringLiteral("*.*"));
    const QStringList lines = filters.split(QStringLiteral(";;"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("全てのファイル(*.*)")));
    // As a wildcard, *.* demands a dot and would hide README, so the effective pattern has to be *
    // while the description still reads (*.*).
    EXPECT_EQ(patternsOf(lines[0]), QStringList{QStringLiteral("*")});
    for (const char* name : {"song.txt", "README", "kelvitan", ".hidden", "a.b.c"})
        EXPECT_TRUE(filterAccepts(lines[0], QString::fromLatin1(name))) << name;
}

// Descriptions and patterns are both lists separated by semicolons and are paired by position, so
// *.txt belongs to the first line and *.* to the second.
TEST(NameFilters, PairsDescriptionsWithPatterns) {
    const QStringList lines = nameFilters(QStringLiteral("譜面ファイル(*.txt);全てのファイル(*.*)"),
                                          QStringLiteral("*.txt;*.*"))
                                  .split(QStringLiteral(";;"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(filterAccepts(lines[0], QStringLiteral("song.txt")));
    EXPECT_FALSE(filterAccepts(lines[0], QStringLiteral("song.dat")));
    EXPECT_FALSE(filterAccepts(lines[0], QStringLiteral("README")));
    EXPECT_TRUE(filterAccepts(lines[1], QStringLiteral("README")));
    EXPECT_TRUE(filterAccepts(lines[1], QStringLiteral("song.dat")));
}

// The dialog shows each description as given, without Qt's pattern after it.
TEST(FileDialog, ShowsTheFilterAsItsDescriptionAlone) {
    QStringList shown;
    // filedialog blocks until the dialog closes, so the timer has to be queued before the call; it
    // fires once the dialog's event loop runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The combo box is found by the object name it has in Qt's own dialog.
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
        // Rejecting ends the blocking call below, which then returns an empty string.
        dialog->reject();
    });
    DialogFileChooser chooser;
    const QString chosen =
        chooser.filedialog(nullptr, QStringLiteral("譜面ファイル名選択"),
                           QStringLiteral("全てのファイル(*.*)"), QStringLiteral("*.*"), QString());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(shown, QStringList{QStringLiteral("全てのファイル(*.*)")});
}

// The open chooser opens; the save chooser saves and starts with the suggested name.
TEST(FileDialog, TheSaveChooserSavesAndSuggestsAName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString suggested = dir.filePath(QStringLiteral("うた.mid"));
    for (const bool save : {false, true}) {
        // The save pass expects values that differ from both of these, so it succeeds only if the
        // timer has really read the dialog.
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString name;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            mode = dialog->acceptMode();
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name = edit->text();
            dialog->reject();
        });
        DialogFileChooser chooser;
        const QString title = QStringLiteral("MIDIファイル名保存先");
        const QString descriptions = QStringLiteral("MIDIファイル(*.mid)");
        const QString chosen =
            save ? chooser.savedialog(nullptr, title, descriptions, "*.mid", suggested)
                 : chooser.filedialog(nullptr, title, descriptions, "*.mid", QString());
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_EQ(mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The suggestion is a full path, but the edit field shows just the file name because the
        // dialog already stands in that folder.
        EXPECT_EQ(name, save ? QStringLiteral("うた.mid") : QString());
    }
}

TEST(OutputSummary, NamesTheSoundServerAndTheBufferItWasGiven) {
    // Frames divided by 48 are milliseconds at 48 kHz: 1024 / 48.0 = 21.33, shown as 21.3. Without
    // a buffer size only the driver's name remains.
    const struct {
        const char* driver;
        int frames;
        double ms;
        const char* expected;
    } cases[] = {
        {"pulseaudio", 1024, 1024 / 48.0, "内蔵シンセサイザー: PulseAudio 1024フレーム 21.3 ms"},
        {"jack", 128, 128 / 48.0, "内蔵シンセサイザー: JACK 128フレーム 2.7 ms"},
        {"alsa", 192, 4.0, "内蔵シンセサイザー: ALSA 192フレーム 4.0 ms"},
        {"jack", 0, 0.0, "内蔵シンセサイザー: JACK"},
        {"", 0, 0.0, ""}, // nothing plays
    };
    for (const auto& c : cases)
        EXPECT_EQ(synthSummary(QString::fromLatin1(c.driver), c.frames, c.ms),
                  QString::fromUtf8(c.expected))
            << c.driver;
    NullMidiOutput none;
    EXPECT_TRUE(outputSummary(none).isEmpty());
}

// The PulseAudio stream's figure: the buffer granted and the latency measured
// (the request's until measured), a buffer grown after a dropout, a lost server.
TEST(OutputSummary, ThePulseAudioStreamSaysWhatIsInEffect) {
    using P = PulseState::Phase;
    // A latency of -1 means not measured, and the figure then comes from the buffer: 1024 frames
    // at 48000 Hz are 21.3 ms. A measured 17456 µs is shown as 17.5 ms while the frame count stays
    // the same.
    const struct {
        P phase;
        int tlength;
        long latencyUs;
        int steps;
        const char* expected;
    } cases[] = {
        {P::Playing, 1024, -1, 0, "内蔵シンセサイザー: PulseAudio 1024フレーム 21.3 ms"},
        {P::Playing, 1024, 17456, 0, "内蔵シンセサイザー: PulseAudio 1024フレーム 17.5 ms"},
        {P::Playing, 1536, 29000, 1,
         "内蔵シンセサイザー: PulseAudio 1536フレーム 29.0 ms（音切れのため拡大）"},
        {P::Lost, 1536, -1, 1,
         "内蔵シンセサイザー: PulseAudioとの接続が切れました。再接続を待っています"},
        {P::Closed, 0, -1, 0, ""},
    };
    for (const auto& c : cases) {
        PulseState s;
        s.phase = c.phase;
        s.rate = 48000;
        s.tlengthFrames = c.tlength;
        s.minreqFrames = c.tlength / 8;
        s.latencyUs = c.latencyUs;
        s.steps = c.steps;
        EXPECT_EQ(pulseSummary(s), QString::fromUtf8(c.expected)) << c.expected;
    }
}

// ---- single instance

// A copy of the program in another process: it takes the lock, reports whether
// it got it, and then either waits to be killed or ends without unlocking, as
// a crash would.
class OtherCopy {
  public:
    // Returns only after the child has reported, so gotLock() is final and the lock is already in
    // place when the test goes on.
    OtherCopy(const QString& path, bool crashAtOnce, const QString& fallback = {}) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // Built after the fork, so that the lock belongs to the child's process and not to the
            // test's.
            InstanceLock lock(path, fallback);
            const char got = lock.acquire() ? 1 : 0;
            (void)!::write(fds[1], &got, 1);
            // _exit runs no destructors, so the InstanceLock above never gets to remove its file.
            if (crashAtOnce)
                ::_exit(0);
            // pause returns after a handled signal, hence the loop; the child ends when the parent
            // kills it.
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        // With the parent's write end closed, read meets end of file if the child dies before
        // reporting, and gotLock_ stays false instead of the test hanging.
        char got = 0;
        if (pid_ > 0 && ::read(fds[0], &got, 1) == 1)
            gotLock_ = got == 1;
        ::close(fds[0]);
        if (crashAtOnce)
            reap();
    }
    ~OtherCopy() { kill(); }
    // A copy would hold the same process id, and both destructors would kill and wait for it.
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    bool gotLock() const { return gotLock_; }
    void kill() {
        // The check makes a second call do nothing. It also keeps -1 away from ::kill, where it
        // would address every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

  private:
    void reap() {
        // A zombie still counts as a running process to the lock.
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    bool gotLock_ = false;
};

// Each test gets its own temporary folder, so no lock file survives into the next one.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath(QStringLiteral("kelvitan.lock")); }
    QTemporaryDir dir;
};

TEST_F(InstanceLockTest, SecondCopyIsRefusedWhileTheFirstRuns) {
    OtherCopy first(path(), false);
    ASSERT_TRUE(first.gotLock());
    InstanceLock second(path());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.acquire()) << "asking again does not steal the lock";
    first.kill(); // killed, not closed: the lock file stays behind
    EXPECT_TRUE(QFile::exists(path()));
    // The object that was refused before can succeed later; acquire looks at the lock anew on each
    // call.
    EXPECT_TRUE(second.acquire());
}

TEST_F(InstanceLockTest, LockOfACrashedCopyDoesNotBlock) {
    {
        // The child has exited and been waited for by the time the constructor returns, so only
        // its file is left.
        OtherCopy crashed(path(), true);
        ASSERT_TRUE(crashed.gotLock());
    }
    ASSERT_TRUE(QFile::exists(path()));
    InstanceLock next(path());
    EXPECT_TRUE(next.acquire());
}

TEST_F(InstanceLockTest, FirstCopyRunningForHoursIsNotStale) {
    OtherCopy first(path(), false);
    ASSERT_TRUE(first.gotLock());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A lock judged by the age of its file would be taken over here; the running owner has to
    // count for more than the six hours.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-6 * 3600);
    ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    file.close();
    InstanceLock second(path());
    EXPECT_FALSE(second.acquire());
}

TEST_F(InstanceLockTest, SameProcessHoldsItsLockAndFreesItOnDestruction) {
    {
        InstanceLock first(path());
        ASSERT_TRUE(first.acquire());
        // Asking again through the object that holds the lock succeeds, while another object is
        // refused even within the same process.
        EXPECT_TRUE(first.acquire());
        InstanceLock second(path());
        EXPECT_FALSE(second.acquire());
    }
    // A normal end removes the file, unlike the killed and crashed copies above.
    EXPECT_FALSE(QFile::exists(path()));
    InstanceLock again(path());
    EXPECT_TRUE(again.acquire());
}

// Gives the permission bits, including the set-id and sticky bits, or -1 if the path cannot be
// examined.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST_F(InstanceLockTest, WhereTheLockCannotBeMadeAPrivateFolderOfTheUsersHoldsIt) {
    const QString plainFile = dir.filePath("plain file");
    // Creates an empty file and closes it at once. No path below a plain file can be created,
    // whatever rights the user has, so this failure can be produced even as root.
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QString readOnly = dir.filePath("read-only");
    // A folder that turned read-only after a copy was killed, its lock left inside.
    const QString staleReadOnly = dir.filePath("read-only with a dead copy's lock");
    QDir().mkpath(readOnly);
    QDir().mkpath(staleReadOnly);
    {
        // The dead lock has to be made while its folder is still writable, so this comes before
        // the permissions change.
        OtherCopy crashed(staleReadOnly + "/kelvitan.lock", true);
        ASSERT_TRUE(crashed.gotLock());
    }
    ASSERT_TRUE(QFile::exists(staleReadOnly + "/kelvitan.lock"));
    // Root ignores permissions; there the folder is made immutable instead.
    struct Undo {
        QString dir;
        bool immutable = false;
        // The immutable flag goes first, since permissions cannot be changed while it is set.
        // Write permission has to return before the temporary folder is removed, or its contents
        // could not be deleted; the fixture's dir outlives these objects.
        ~Undo() {
            if (immutable)
                QProcess::execute("chattr", {"-i", dir});
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        }
    } undo[] = {{readOnly}, {staleReadOnly}};
    for (auto& u : undo) {
        // Without write permission, files inside can still be found and read, but none can be
        // created or removed.
        QFile::setPermissions(u.dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // If the probe can be created, the permissions did not hold, and chattr is tried after
        // removing it.
        if (QFile(u.dir + "/probe").open(QIODevice::WriteOnly)) {
            QFile::remove(u.dir + "/probe");
            u.immutable = QProcess::execute("chattr", {"+i", u.dir}) == 0;
        }
    }
    // Probes once more, because chattr can be missing or refused; the cases that need a read-only
    // folder are left out then.
    const bool readOnlyWorks = !QFile(readOnly + "/probe").open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QString path;
        bool fallbackThere; // the private folder exists beforehand, open to everyone
        bool staleLockStays;
    } cases[] = {
        {"a read-only folder", readOnly + "/kelvitan.lock", false, false},
        {"a read-only folder with a dead copy's lock", staleReadOnly + "/kelvitan.lock", false,
         true},
        {"below a plain file", plainFile + "/kelvitan.lock", false, false},
        {"in a folder that is not there", dir.filePath("gone/kelvitan.lock"), true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix fits both read-only folders, so the first two cases are skipped together.
        if (c.path.startsWith(dir.filePath("read-only")) && !readOnlyWorks) {
            std::printf("no folder can be made read-only here: case left out\n");
            continue;
        }
        // A new number gives each case a fallback folder of its own, so a lock from one case
        // cannot affect the next.
        const QString fallback = dir.filePath(QStringLiteral("cache %1/kelvitan").arg(++n));
        if (c.fallbackThere) {
            QDir().mkpath(fallback);
            // These bits make 0707, and the check below expects 0700: acquiring has to close an
            // existing folder to others as well as create a missing one privately.
            QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther);
        }
        const QString fallbackLock = fallback + "/kelvitan.lock";
        OtherCopy first(c.path, false, fallback);
        ASSERT_TRUE(first.gotLock());
        EXPECT_EQ(modeOf(fallback), 0700);
        EXPECT_TRUE(QFile::exists(fallbackLock));
        // The dead copy's lock cannot be deleted from a read-only folder and stays there, yet it
        // must not keep the first copy from starting. In the other cases nothing may appear at the
        // preferred path.
        EXPECT_EQ(QFile::exists(c.path), c.staleLockStays);

        InstanceLock second(c.path, fallback);
        EXPECT_FALSE(second.acquire()) << "the second copy finds the first in the fallback";
        // path() names the file in use, which is now the fallback's and not the one passed in.
        EXPECT_EQ(second.path(), fallbackLock);
        first.kill();
        // A dead owner is recognised in the fallback folder too.
        EXPECT_TRUE(second.acquire());
    }

    // With no folder to make the lock in at all, the program still starts.
    InstanceLock nowhere(plainFile + "/kelvitan.lock", plainFile + "/kelvitan");
    // Both places lie below a plain file, so no lock can be written. A true result therefore means
    // that no other copy was found, not that a lock file exists.
    EXPECT_TRUE(nowhere.acquire());
    // An empty fallback leaves only the preferred path to try, with the same outcome.
    InstanceLock noFallback(plainFile + "/kelvitan.lock", QString());
    EXPECT_TRUE(noFallback.acquire());
}

TEST(InstanceLockPath, LivesInAnExistingFolder) {
    const QString p = InstanceLock::defaultPath();
    EXPECT_TRUE(p.endsWith(QStringLiteral("/kelvitan.lock")));
    // Only the folder has to exist beforehand; the lock file appears when a copy acquires it.
    EXPECT_TRUE(QFileInfo(p).dir().exists());
    // The fallback is the user's own, not the shared temporary folder.
    const QString fallback = InstanceLock::fallbackFolder();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/kelvitan")));
    EXPECT_TRUE(fallback.startsWith(QDir::homePath())) << fallback.toStdString();
}

// ---- system MIDI ports

TEST(RtMidiOutput, UnknownPortFailsWithTheNameAndTheAvailablePorts) {
    const QString name = QStringLiteral("Kelvitan test port that does not exist");
    auto out = RtMidiOutput::forPort(name);
    // A name that matches no port counts as no device, even before open is tried.
    EXPECT_EQ(out->deviceCount(), 0);
    const OpenResult r = out->open();
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(name)) << r.error.toStdString();
    for (const QString& port : RtMidiOutput::listPorts()) {
        EXPECT_TRUE(port.contains(QStringLiteral(": "))) << port.toStdString();
        EXPECT_TRUE(r.error.contains(port)) << port.toStdString();
    }
    EXPECT_TRUE(out->openedPort().isEmpty());
    // After a failed open, sending, resetting and closing all have to be harmless.
    out->send(0x794890);
    out->reset();
    out->close();
}

// Whether a virtual port can be made depends on the machine, so both outcomes are accepted, each
// with its own conditions.
TEST(RtMidiOutput, VirtualPortOpensOrSaysWhyNot) {
    auto out = RtMidiOutput::virtualPort(QStringLiteral("Kelvitan"));
    EXPECT_EQ(out->deviceCount(), 1);
    out->send(0x794890); // before open: nothing happens
    const OpenResult r = out->open();
    if (r.ok) {
        EXPECT_TRUE(out->openedPort().endsWith(QStringLiteral(": Kelvitan")));
        // Opening again while the port is open also reports success.
        EXPECT_TRUE(out->open().ok);
        out->send(0x794890);
        // 0x4890 is the same note 72 with velocity 0, which releases the note sent just before.
        out->send(0x4890);
        out->reset();
    } else {
        EXPECT_TRUE(r.error.contains(QStringLiteral("Kelvitan"))) << r.error.toStdString();
        EXPECT_GT(r.error.split(u'\n').size(), 1) << "each MIDI system tried gives its reason";
    }
    // Whichever way open went, closing twice and then sending has to do no harm.
    out->close();
    out->close();
    out->send(0x4890);
}

} // namespace
} // namespace kelvitan
