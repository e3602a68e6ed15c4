/*
 * Tests the practice record, an SQLite file reached through PracticeStore, from plain round trips
 * to damage, full disks, rival writers and kills. Cases share a fixture that gives each test a
 * fresh temporary folder, and run builds the records they store. Where the file itself must be
 * judged, inspect reads it through a separate connection, so the answer does not rest on the store
 * under test. The last two cases start the helper program named by RECORDTOOL, which adds runs in
 * a loop and prints a line after each one is stored.
 */
#include "record/practicestore.h"
#include "record/runtable.h"
#include "record/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelvitan;

namespace {

// Notes 2 and 4 are wrong in every record made here, which makes the counts of mostWrong
// predictable. A case changes the other fields after the call.
RunRecord run(const char* key, PracticeWay way, int played, int right, qint64 atMs) {
    RunRecord r;
    r.songKey = key;
    r.title = QStringLiteral("ふるさと");
    r.fileName = QStringLiteral("/home/u/furusato.txt");
    r.notes = QStringLiteral("1234");
    r.lyrics = QStringList{"う", "さ", "ぎ", "お"};
    r.started = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    r.durationMs = 61'000;
    r.way = way;
    r.tempo = 60;
    r.played = played;
    r.right = right;
    r.wrongNotes = {2, 4};
    return r;
}

// The answer of PRAGMA integrity_check and the number of runs, read by a
// connection of its own.
std::pair<QString, int> inspect(const QString& path) {
    // Stays an empty string and 0 when the file cannot be opened or a query fails, so a caller
    // expecting "ok" fails too.
    std::pair<QString, int> out;
    {
        // The inner block destroys the query and the handle before removeDatabase, which Qt
        // requires: a connection still in use would not be removed cleanly, and the next call
        // reuses its name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("PRAGMA integrity_check") && q.next())
                out.first = q.value(0).toString();
            if (q.exec("SELECT COUNT(*) FROM runs") && q.next())
                out.second = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return out;
}

// A mount namespace of the test's own, so no mount outlives the test process however
// it ends; false where that is not permitted (the cases that need it are left out).
bool privateMountNamespace() {
    // Being static, this runs once per process, and later callers get the first answer. The second
    // call marks every mount private, since a new namespace may otherwise still pass its mounts on
    // to the one it was copied from.
    static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    // The folder "data" does not exist at first, so open has to create it. One case puts a plain
    // file in its place to make that fail.
    QString path() const { return dir.filePath("data/practice.sqlite"); }
};

} // namespace

TEST_F(StoreFixture, RunsOfEveryWayComeBackAsWritten) {
    PracticeStore store;
    ASSERT_TRUE(store.open(path()).ok);
    EXPECT_EQ(store.schemaVersion(), PracticeStore::kSchemaVersion);

    // Three runs of one song cover the three ways of practising, with passage, speed and timing
    // set only where that run needs them. The fourth belongs to another song and must not turn up
    // among them.
    RunRecord waiting = run("aa", PracticeWay::Waiting, 20, 15, 1'000'000);
    RunRecord everyKey = run("aa", PracticeWay::EveryKey, 20, 19, 2'000'000);
    everyKey.passageFirst = 5;
    everyKey.passageLast = 12;
    everyKey.tempoPercent = 75;
    RunRecord timed = run("aa", PracticeWay::Timed, 20, 17, 3'000'000);
    timed.timing = RunTiming{10, 5, 2, 3, 1, 12.5, 18.25};
    timed.missedNotes = {3, 7, 9};
    RunRecord other = run("bb", PracticeWay::Waiting, 0, 0, 1'500'000);
    other.title = QStringLiteral("もみじ");
    for (const RunRecord& r : {waiting, everyKey, timed, other})
        ASSERT_TRUE(store.addRun(r)) << qPrintable(store.lastError());

    const auto id = store.songId("aa");
    ASSERT_TRUE(id);
    const auto back = store.runs(*id);
    ASSERT_EQ(back.size(), 3u);
    // Oldest first, by start time.
    const RunRecord* want[] = {&waiting, &everyKey, &timed};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RunRecord& got = back[static_cast<std::size_t>(i)].run;
        const RunRecord& w = *want[i];
        EXPECT_EQ(got.started, w.started);
        EXPECT_EQ(got.durationMs, w.durationMs);
        EXPECT_EQ(got.way, w.way);
        EXPECT_EQ(got.passageFirst, w.passageFirst);
        EXPECT_EQ(got.passageLast, w.passageLast);
        EXPECT_EQ(got.tempo, w.tempo);
        EXPECT_EQ(got.tempoPercent, w.tempoPercent);
        EXPECT_EQ(got.played, w.played);
        EXPECT_EQ(got.right, w.right);
        EXPECT_EQ(got.wrongNotes, w.wrongNotes);
        EXPECT_EQ(got.missedNotes, w.missedNotes);
        // Must stop the test on a mismatch, because the lines below dereference got.timing.
        ASSERT_EQ(got.timing.has_value(), w.timing.has_value());
        if (w.timing) {
            EXPECT_EQ(got.timing->perfect, 10);
            EXPECT_EQ(got.timing->extra, 1);
            EXPECT_DOUBLE_EQ(got.timing->meanMs, 12.5);
            EXPECT_DOUBLE_EQ(got.timing->spreadMs, 18.25);
        }
    }

    // The list: newest practice first, best grade over runs with notes played.
    const auto songs = store.songs();
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].title, QStringLiteral("ふるさと"));
    EXPECT_EQ(songs[0].runs, 3);
    // The best of 15, 19 and 17 right out of 20: 19 / 20 = 95 percent.
    EXPECT_EQ(songs[0].bestGrade, 95);
    EXPECT_EQ(songs[0].lyrics, (QStringList{"う", "さ", "ぎ", "お"}));
    EXPECT_EQ(songs[1].title, QStringLiteral("もみじ"));
    // With no notes played there is nothing to divide by, so the grade is absent rather than 0.
    EXPECT_FALSE(songs[1].bestGrade);

    // Note 2 and 4 went wrong in all three runs; the missed 3, 7, 9 once.
    const auto wrong = store.mostWrong(*id, 3);
    ASSERT_EQ(wrong.size(), 3u);
    EXPECT_EQ(wrong[0].note, 2);
    EXPECT_EQ(wrong[0].times, 3);
    EXPECT_EQ(wrong[1].note, 4);
    EXPECT_EQ(wrong[2].times, 1);
}

TEST_F(StoreFixture, SettingsEraseAndCsv) {
    PracticeStore store;
    ASSERT_TRUE(store.open(path()).ok);
    EXPECT_FALSE(store.setting("aa", "passage"));
    ASSERT_TRUE(store.setSetting("aa", "ふるさと", "passage", "5-12"));
    // A second value for the same song and name replaces the first.
    ASSERT_TRUE(store.setSetting("aa", "ふるさと", "passage", "6-12"));
    EXPECT_EQ(store.setting("aa", "passage"), QStringLiteral("6-12"));

    RunRecord r = run("aa", PracticeWay::Timed, 4, 3, 5'000'000);
    r.title = QStringLiteral("a,\"b\"");
    r.timing = RunTiming{2, 1, 0, 1, 0, -8.0, 4.0};
    ASSERT_TRUE(store.addRun(r));
    ASSERT_TRUE(store.addRun(run("bb", PracticeWay::Waiting, 4, 4, 6'000'000)));
    const auto id = store.songId("aa");
    const QByteArray csv = runsCsv(store.runs(*id));
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It is three
    // bytes long, hence mid(3) below.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // The text ends with a line break, so the empty part after it is dropped. The header and the
    // one run of "aa" remain; the run of "bb" must not appear.
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("日時,練習の仕方,")));
    // No passage was set, so 全体 stands in its column and the speed is 100. Then come 4 played, 3
    // right and 75 percent, the five timing counts, average and spread. The wrong notes are quoted
    // because their list holds a comma.
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral(",テンポに合わせて弾く,全体,60,100,4,3,75,2,1,0,1,0,"
                                         "-8.0,4.0,\"2,4\",")))
        << qPrintable(lines[1]);

    ASSERT_TRUE(store.eraseSong(*id));
    EXPECT_EQ(store.songs().size(), 1u);
    // The song's settings outlive its runs.
    EXPECT_EQ(store.setting("aa", "passage"), QStringLiteral("6-12"));
    ASSERT_TRUE(store.eraseAll());
    EXPECT_TRUE(store.songs().empty());
}

TEST_F(StoreFixture, AFileOfTheFirstVersionIsBroughtUpToDate) {
    {
        PracticeStore old;
        // The second argument stops the schema at version 1, so the file really has the old
        // layout.
        ASSERT_TRUE(old.open(path(), 1).ok);
        EXPECT_EQ(old.schemaVersion(), 1);
        // Written the way the first version did: no speed column yet.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO songs(song_key, title) VALUES('aa', 'x')"));
        ASSERT_TRUE(q.exec("INSERT INTO runs(song_id, started_ms, duration_ms, way, tempo, "
                           "played, right_notes, grade) VALUES(1, 10, 20, 1, 60, 8, 6, 75)"));
        // Proves that the starting point is old: if the column were already there, the upgrade
        // below would show nothing.
        EXPECT_FALSE(q.exec("SELECT tempo_percent FROM runs"));
    }
    QSqlDatabase::removeDatabase("v1");

    PracticeStore store;
    ASSERT_TRUE(store.open(path()).ok);
    EXPECT_EQ(store.schemaVersion(), 2);
    const auto runs = store.runs(*store.songId("aa"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.right, 6);
    // Rows from before the column existed read as full speed.
    EXPECT_EQ(runs[0].run.tempoPercent, 100);
    // An upgraded file must also take new writes, not just give back its old rows.
    EXPECT_TRUE(store.setSetting("aa", "x", "trainer", "70,5,100"));
}

TEST_F(StoreFixture, ADamagedFileIsMovedAsideAndANewOneMade) {
    // Overwritten in the middle of its pages, and not a database at all.
    for (const bool wholeFile : {false, true}) {
        SCOPED_TRACE(wholeFile);
        // Clears the database and the file moved aside in the first round, so the second starts
        // from nothing.
        QDir(dir.filePath("data")).removeRecursively();
        {
            // The block ends the store's life before its file is overwritten underneath it.
            PracticeStore store;
            ASSERT_TRUE(store.open(path()).ok);
            for (int i = 0; i < 400; ++i)
                ASSERT_TRUE(
                    store.addRun(run(i % 2 ? "aa" : "bb", PracticeWay::Waiting, 20, 10, 1000 + i)));
        }
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Guarantees room for the damage: above 32768 bytes the overwritten stretch starts at
        // 16384 or later and, at that smallest size, ends at 28672, inside the file.
        ASSERT_GT(size, 8 * 4096);
        if (wholeFile) {
            f.resize(0);
            f.write("kelvitan\r\nthis is a score, not a record\r\n");
        } else {
            // Dividing and multiplying rounds down to a page start: 100,000 bytes give 50,000,
            // then page 12, then offset 49,152. The first page stays whole, so the file still
            // begins like a database and the damage shows only further in.
            f.seek(size / 2 / 4096 * 4096);
            f.write(QByteArray(3 * 4096, '\x55'));
        }
        f.close();

        PracticeStore store;
        const auto opened = store.open(path());
        ASSERT_TRUE(opened.ok) << qPrintable(opened.error);
        ASSERT_FALSE(opened.movedAside.isEmpty());
        EXPECT_TRUE(QFile::exists(opened.movedAside));
        EXPECT_TRUE(opened.movedAside.startsWith(path() + ".damaged-"));
        EXPECT_TRUE(store.songs().empty());
        // The replacement has to be usable at once, through the same store object.
        EXPECT_TRUE(store.addRun(run("aa", PracticeWay::Waiting, 3, 3, 1)));
    }
}

TEST_F(StoreFixture, AFolderThatCannotBeWrittenGivesAReason) {
    // A file where the folder should be: refused for any user, root too.
    QFile blocker(dir.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PracticeStore store;
    const auto opened = store.open(path());
    EXPECT_FALSE(opened.ok);
    EXPECT_FALSE(opened.error.isEmpty());
    // A store that failed to open refuses the run instead of crashing.
    EXPECT_FALSE(store.addRun(run("aa", PracticeWay::Waiting, 1, 1, 1)));

    // A read-only folder: by its mode for a user, by a read-only mount for root,
    // whom modes do not stop.
    QFile::remove(dir.filePath("data"));
    QDir().mkpath(dir.filePath("data"));
    const QByteArray folder = dir.filePath("data").toLocal8Bit();
    bool mounted = false;
    if (::geteuid() == 0) {
        // Binding the folder onto itself makes it a mount point, which can then be made read-only
        // without touching the rest of the file system. It takes two calls because Linux ignores
        // the read-only flag on the first bind. The namespace comes first, so that nothing is
        // mounted if it cannot be had.
        mounted = privateMountNamespace() &&
                  ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                  ::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                          nullptr) == 0;
        if (!mounted)
            GTEST_SKIP() << "no read-only mount may be made here";
    } else {
        QFile::setPermissions(dir.filePath("data"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    {
        PracticeStore readOnly;
        const auto r = readOnly.open(path());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        // A folder that refuses writes must not be mistaken for a damaged file.
        EXPECT_TRUE(r.movedAside.isEmpty());
    }
    if (mounted)
        ::umount2(folder.constData(), MNT_DETACH);
    // Without write permission the temporary folder could not be emptied when the fixture ends.
    QFile::setPermissions(dir.filePath("data"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(StoreFixture, AFullDiskFailsTheRunAndKeepsEveryEarlierOne) {
    PracticeStore store;
    ASSERT_TRUE(store.open(path()).ok);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.addRun(run("aa", PracticeWay::Waiting, 20, 10, 1000 + i)));

    // No file this process writes may grow: a write fails as on a full disk.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit drops. The hard limit stays, so an ordinary user may raise the soft one
    // again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    // Stops at the first refusal; the bound keeps the test from running on if none comes.
    for (int i = 0; i < 200 && !failed; ++i)
        failed = !store.addRun(run("aa", PracticeWay::Waiting, 20, 10, 2000 + i));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(store.lastError().isEmpty());

    // Once there is room again, the same store must go on working without being reopened.
    EXPECT_TRUE(store.addRun(run("aa", PracticeWay::Waiting, 20, 10, 3000)));
    store.close();
    const auto [check, runs] = inspect(path());
    EXPECT_EQ(check, "ok");
    // The five early runs and the one just added. It is a lower bound because some runs in the
    // loop may have gone through.
    EXPECT_GE(runs, 6);
}

TEST_F(StoreFixture, AFullTmpfsFailsTheRunAndKeepsEveryEarlierOne) {
    const QByteArray folder = dir.filePath("data").toLocal8Bit();
    // A mount needs an existing folder to sit on, so this one is not left to open.
    QDir().mkpath(dir.filePath("data"));
    if (!privateMountNamespace() ||
        ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here; the file size limit case stands in";
    {
        // The store and the filler live in this block, so neither holds a file open when the
        // folder is unmounted at the end.
        PracticeStore store;
        ASSERT_TRUE(store.open(path()).ok);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(store.addRun(run("aa", PracticeWay::Waiting, 20, 10, 1000 + i)));
        // Fill the disk to its last byte.
        QFile filler(dir.filePath("data/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Without flush the bytes would sit in QFile's buffer and a full disk would go unnoticed.
        // Whole blocks go first, then single bytes for what is left.
        while (filler.write(block) > 0 && filler.flush()) {
        }
        while (filler.write(block.left(1)) > 0 && filler.flush()) {
        }
        filler.close();
        bool failed = false;
        // The store's files may still have space within what they already occupy, so several runs
        // can succeed before one fails.
        for (int i = 0; i < 2000 && !failed; ++i)
            failed = !store.addRun(run("aa", PracticeWay::Waiting, 20, 10, 2000 + i));
        EXPECT_TRUE(failed);
        EXPECT_FALSE(store.lastError().isEmpty());
    }
    const auto [check, runs] = inspect(path());
    EXPECT_EQ(check, "ok");
    EXPECT_GE(runs, 5);
    ::umount2(folder.constData(), MNT_DETACH);
}

TEST_F(StoreFixture, TwoProgramsWritingAtOnceLoseNothing) {
    {
        // Creates the file beforehand, so the two programs compete over adding runs and not over
        // setting it up.
        PracticeStore store;
        ASSERT_TRUE(store.open(path()).ok);
    }
    QProcess a, b;
    a.start(RECORDTOOL, {path(), "aa", "150"});
    b.start(RECORDTOOL, {path(), "bb", "150"});
    ASSERT_TRUE(a.waitForFinished(120'000));
    ASSERT_TRUE(b.waitForFinished(120'000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
    const auto [check, runs] = inspect(path());
    EXPECT_EQ(check, "ok");
    // Exactly 2 × 150: a smaller number means a lost run, a larger one a run stored twice.
    EXPECT_EQ(runs, 300);
}

TEST_F(StoreFixture, AKillInTheMiddleOfWritingLosesAtMostThatRun) {
    // A fixed seed repeats the same delays in every test run, though where the kill lands still
    // depends on the machine.
    std::mt19937 random(7);
    int committed = 0;
    for (int round = 0; round < 100; ++round) {
        QProcess p;
        // A count of 0 makes the helper write without end, so the kill is what stops it.
        p.start(RECORDTOOL, {path(), round % 2 ? "aa" : "bb", "0"});
        ASSERT_TRUE(p.waitForStarted());
        // Kill once it has written at least one run, at a moment that falls
        // anywhere in a write.
        while (!p.canReadLine())
            ASSERT_TRUE(p.waitForReadyRead(30'000));
        ::usleep(std::uniform_int_distribution<int>(0, 20'000)(random));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished();
        // Lines appear in order, so the last one holds the highest number. "committed " is ten
        // characters long, and the number follows it.
        int last = 0;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("committed "))
                last = line.mid(10).toInt();
        }
        committed += last;
        const auto [check, runs] = inspect(path());
        ASSERT_EQ(check, "ok") << "round " << round;
        // More than reported is allowed, as the kill may fall between storing a run and printing
        // its line. With 40 runs before and 12 reported, 52 are required and 53 can be found.
        ASSERT_GE(runs, committed) << "round " << round;
        // Goes on from the real count. Otherwise an unreported run would hide a loss in a later
        // round.
        committed = runs;
    }
}
