/*
 * Runs the window's file commands against real files in a temporary folder and checks both what
 * the user is told and which bytes end up on disk. A test queues a path for the chooser and
 * answers for the prompter, triggers the menu action, then looks at the score, the widgets, the
 * collected messages and the folder. Opening comes before an overwrite save, because that save
 * goes by the name last opened. Failures are produced for real, with pipes, sparse files,
 * unwritable folders and full disks, and each must leave the earlier score or file whole.
 */
#include "app/scorefilecommands.h"
#include "editor/editorpanel.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "score/scorefile.h"
#include "sound/midimsg.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QByteArray cp932(const QString& text) {
    QStringEncoder enc("windows-31j");
    return enc.encode(text);
}

// Every line gets a CR LF, the last one too, so the result can be compared byte for byte with what
// the program saves.
QByteArray fileLines(const QStringList& lines) {
    QString s;
    for (const QString& l : lines)
        s += l + QStringLiteral("\r\n");
    return cp932(s);
}

// A missing file and an empty one both give empty bytes; tests that care about the difference ask
// for the file's existence as well.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The second line holds the key signature in two characters, the base duration in four digits and
// then the title: S1, 3600, さくら. A note line is pitch, two digits of length, two single-character
// fields and the lyric from the sixth character on, so "T081 く" has a 1 in its first field and a
// blank in its second.
const QStringList kSakura{"kelvitan", "S13600さくら", "E04  さ", "T081 く", "Y02 1", "enddata"};
// A note line without a lyric reads back with a lyric of one blank, which is written.
const QStringList kSakuraSaved{"kelvitan", "S13600さくら", "E04  さ",
                               "T081 く",  "Y02 1 ",       "enddata"};

struct FilesFixture : WindowFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    ScoreFileCommands& files() { return window->files(); }
    // True when opening added no report. That is not the same as nothing having been loaded: a
    // file with too many notes is loaded in part and still gives false here. Reports pile up over
    // a test, so the count before is what matters.
    bool open(const QString& file) {
        chooser.paths.push_back(file);
        const int before = prompter.reports.size();
        window->menus().fileopen->trigger();
        return prompter.reports.size() == before;
    }
};

} // namespace

TEST(ScoreFiles, OpenShowsTheScoreFromNoteOneAndEnablesPlaying) {
    FilesFixture f;
    f.start();
    writeFile(f.path("sakura.txt"), fileLines(kSakura));
    // Selected beforehand so that the check below can tell that opening a file clears the
    // selection.
    f.window->grid().cell(0, 3).selected = true;
    ASSERT_TRUE(f.open(f.path("sakura.txt")));

    ASSERT_EQ(f.chooser.calls.size(), 1u);
    EXPECT_EQ(f.chooser.calls[0].title, "譜面ファイル名選択");
    EXPECT_EQ(f.chooser.calls[0].descriptions, "全てのファイル(*.*)");
    EXPECT_EQ(f.chooser.calls[0].patterns, "*.*");
    EXPECT_EQ(f.chooser.calls[0].initialName, "");

    const Score& s = f.window->score();
    EXPECT_EQ(s.onpusu, 3);
    EXPECT_EQ(s.fumenno, 1);
    EXPECT_EQ(s.fumen.at(2), FumenData("T", "08", "1", " ", "く"));
    EXPECT_EQ(f.window->nametext()->text(), "さくら");
    EXPECT_EQ(f.window->editor().cmbupdown()->currentIndex(), 1);
    EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "S1");
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 3600);
    EXPECT_FALSE(f.window->grid().cell(0, 3).selected);
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, "E");
    EXPECT_EQ(f.window->grid().cell(0, 1).song, "さ");
    EXPECT_DOUBLE_EQ(f.window->grid().cell(0, 3).barTwips, 615.0);
    EXPECT_DOUBLE_EQ(f.window->grid().cell(0, 4).barTwips, 1230.0);
    EXPECT_TRUE(f.window->practice().cmdstart()->isEnabled());
    EXPECT_TRUE(f.window->model().cmdmohan()->isEnabled());
    EXPECT_TRUE(f.window->menus().filesaveup->isEnabled());
    EXPECT_EQ(f.files().filepath(), f.path("sakura.txt"));
}

TEST(ScoreFiles, ARefusedOrUnreadableFileLeavesThePreviousScoreWhole) {
    enum class Kind { Bytes, Missing, Folder, Fifo, Device, Sparse, LinkLoop };
    struct Case {
        const char* name;
        Kind kind;
        QByteArray bytes;
        QString message;   // the start of what is shown
        QString also = {}; // and a part further on
    };
    const Case cases[] = {
        {"header in capitals", Kind::Bytes, fileLines({"KELVITAN", "  3600x", "E04  "}),
         "ファイル形式が違います。"},
        {"blank after the header", Kind::Bytes, fileLines({"kelvitan ", "  3600x"}),
         "ファイル形式が違います。"},
        {"binary", Kind::Bytes, QByteArray("\x00\xff\x81\x7f\r\n\x01", 6),
         "ファイル形式が違います。"},
        {"missing file", Kind::Missing, {}, "譜面ファイル「"},
        {"a folder", Kind::Folder, {}, "「"},
        {"a pipe, which would wait for a writer for ever", Kind::Fifo, {}, "「"},
        {"an endless device", Kind::Device, {}, "「/dev/zero」"},
        {"4 GiB behind a right header, refused unread", Kind::Sparse, fileLines(kSakura),
         "譜面ファイル「",
         "は 4,294,967,296 バイトあり、大きすぎるため開けません。"
         "\n譜面ファイルは 134,612,998 バイトまでです。"},
        {"a link to itself", Kind::LinkLoop, {}, "譜面ファイル「", "」を開けません。"},
    };
    // Each case first opens a good score in a new window, then tries the bad file over it, so
    // there is something to lose if the window were emptied before the new file proved usable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesFixture f;
        f.start();
        writeFile(f.path("sakura.txt"), fileLines(kSakura));
        ASSERT_TRUE(f.open(f.path("sakura.txt")));
        QString bad = f.path(QStringLiteral("bad file"));
        switch (c.kind) {
        case Kind::Bytes:
            writeFile(bad, c.bytes);
            break;
        case Kind::Missing:
            break;
        case Kind::Folder:
            QDir().mkpath(bad);
            break;
        case Kind::Fifo:
            // Opening a pipe for reading blocks until someone opens it for writing, and no one
            // does here, so a plain open would hang the test.
            ASSERT_EQ(QProcess::execute("mkfifo", {bad}), 0);
            break;
        case Kind::Device:
            bad = QStringLiteral("/dev/zero");
            break;
        case Kind::Sparse: {
            // The right header goes in first, so the content alone gives no ground for refusal and
            // the size has to be what is reported.
            writeFile(bad, c.bytes);
            QFile sparse(bad);
            // The file is lengthened without writing any data. The 64-bit type is needed because 4
            // << 30 is 4,294,967,296, the number in the expected message, and does not fit in 32
            // bits.
            ASSERT_TRUE(sparse.resize(qint64(4) << 30));
            break;
        }
        case Kind::LinkLoop:
            // Following this link leads back to the link, so the system gives up with an error
            // although the name exists.
            ASSERT_TRUE(QFile::link(bad, bad));
            break;
        }
        EXPECT_FALSE(f.open(bad));
        ASSERT_EQ(f.prompter.reports.size(), 1);
        EXPECT_TRUE(f.prompter.reports[0].startsWith(c.message))
            << f.prompter.reports[0].toStdString();
        if (c.kind != Kind::Bytes) { // names the file it could not use
            EXPECT_TRUE(f.prompter.reports[0].contains(bad));
        }
        EXPECT_TRUE(f.prompter.reports[0].contains(c.also)) << f.prompter.reports[0].toStdString();
        // Only a file that is really missing may be called not found; a folder, a pipe or a
        // looping link is there, and the message must not deny it.
        EXPECT_FALSE(f.prompter.reports[0].contains("見つかりません") && c.kind != Kind::Missing);
        const Score& s = f.window->score();
        EXPECT_EQ(s.onpusu, 3);
        EXPECT_EQ(s.fumen.at(1), FumenData("E", "04", " ", " ", "さ"));
        EXPECT_EQ(f.window->nametext()->text(), "さくら");
        EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "S1");
        EXPECT_EQ(f.window->grid().cell(0, 2).onpu, "T");
        // The path must stay as well: had it moved to the refused file, the next overwrite save
        // would write the old score there.
        EXPECT_EQ(f.files().filepath(), f.path("sakura.txt"));
    }
}

TEST(ScoreFiles, OverTheNoteLimitAndHeaderOnly) {
    FilesFixture f;
    f.start();
    QStringList lines{"kelvitan", "F20450うみ"};
    for (int i = 0; i < 1001; ++i)
        lines << "E04  ";
    lines << "enddata";
    writeFile(f.path("long.txt"), fileLines(lines));
    // The result is not asserted, since the report about the limit makes open() false although the
    // first 1000 of the 1001 notes are loaded.
    f.open(f.path("long.txt"));
    EXPECT_EQ(f.prompter.reports, QStringList{"音符数が１０００をこえました。"});
    EXPECT_EQ(f.window->score().onpusu, 1000);
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 450);

    // A file with only its header keeps the title, key signature and base duration.
    writeFile(f.path("empty.txt"), fileLines({"kelvitan"}));
    // Relies on the score opened just before: the title, F2 and 450 expected below are what
    // long.txt left in the window.
    EXPECT_TRUE(f.open(f.path("empty.txt")));
    EXPECT_EQ(f.window->score().onpusu, 0);
    EXPECT_EQ(f.window->nametext()->text(), "うみ");
    EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "F2");
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 450);
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, " ");
}

TEST(ScoreFiles, ALongTitleOpensAndSavesWholeAndACutLineIsReportedOnce) {
    // A QLineEdit holds 32767 characters unless told otherwise, so 40000 would be cut without a
    // word by the default. The lyric of 70000 is too long for a line of the file itself, and five
    // of the characters allowed there go to the fields in front of it.
    const QString longTitle(40000, u'題');
    const QString longLyric(70000, u'歌');
    struct Case {
        const char* name;
        QStringList lines;
        QStringList reports;
        QString title;
        QString lyric;
    } cases[] = {
        {"a title longer than a line edit holds by default",
         {"kelvitan", "  3600" + longTitle, "E04  a", "enddata"},
         {},
         longTitle,
         "a"},
        {"a lyric longer than a line is kept",
         {"kelvitan", "  3600t", "E04  " + longLyric, "enddata"},
         {kLinesCutMessage.toString()},
         "t",
         longLyric.left(kMaxLineChars - 5)},
        {"both, and a title past its line too",
         {"kelvitan", "  3600" + longTitle + longTitle, "E04  " + longLyric, "E04  " + longLyric,
          "enddata"},
         {kLinesCutMessage.toString()},
         (longTitle + longTitle).left(kMaxTitleChars),
         longLyric.left(kMaxLineChars - 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesFixture f;
        f.start();
        writeFile(f.path("long.txt"), fileLines(c.lines));
        f.open(f.path("long.txt"));
        // The last case has three lines that are too long and still expects a single message.
        EXPECT_EQ(f.prompter.reports, c.reports);
        EXPECT_EQ(f.window->nametext()->text(), c.title);
        EXPECT_EQ(f.window->score().fumen.at(1).song(), c.lyric);

        // Saved back, the title is all there.
        f.prompter.answers = {true};
        f.window->menus().filesaveup->trigger();
        const QByteArray saved = readAll(f.path("long.txt"));
        // The title is checked together with the line end after it, so a title cut short on saving
        // fails here.
        EXPECT_TRUE(saved.startsWith(cp932("kelvitan\r\n  3600" + c.title + "\r\n")));
    }
}

TEST(ScoreFiles, SavingMoreThan1000NotesSaysWhichWillNotOpenAgainAndMayBeCancelled) {
    const QString question =
        QStringLiteral("音符数が１０００をこえています。１００１番目からの音符は、"
                       "このファイルを開くときに読み込まれません。\n保存しますか？");
    struct Case {
        int notes;
        bool answer;
        QStringList questions;
        int written; // note lines in the file afterwards, -1: the file is not there
    } cases[] = {
        {1000, true, {}, 1000},
        {1008, false, {question}, -1},
        {1008, true, {question}, 1008},
        {1024, true, {question}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        SCOPED_TRACE(c.answer);
        FilesFixture f;
        f.start();
        Score& score = f.window->score();
        // The notes are set directly, because opening a file could not bring in more than 1000.
        // The name is new, so no overwrite question mixes with the one under test.
        for (int i = 1; i <= c.notes; ++i)
            score.fumen.set(i, FumenData("E", "04", " ", " ", "a"));
        score.onpusu = c.notes;
        f.chooser.paths.push_back(f.path("long"));
        f.prompter.answers = {c.answer};
        f.window->menus().filesaveAdd->trigger();
        EXPECT_EQ(f.prompter.questions, c.questions);
        EXPECT_TRUE(f.prompter.reports.isEmpty());
        if (c.written < 0) {
            EXPECT_FALSE(QFile::exists(f.path("long.txt")));
        } else {
            // Every note is written when the user agrees: 1008 notes give 1008 lines, although
            // opening that file again would bring back only 1000.
            EXPECT_EQ(readAll(f.path("long.txt")).count("E04  a\r\n"), c.written);
        }
    }
}

TEST(ScoreFiles, SaveAsAppendsTxtAsksBeforeReplacingAndKeepsTheFileLastOpened) {
    FilesFixture f;
    f.start();
    writeFile(f.path("sakura.txt"), fileLines(kSakura));
    ASSERT_TRUE(f.open(f.path("sakura.txt")));
    f.window->grid().cell(1, 1).selected = true;

    f.chooser.paths.push_back(f.path("SONG.TXT"));
    f.window->menus().filesaveAdd->trigger();
    EXPECT_EQ(f.chooser.calls.back().title, "譜面ファイル名保存先");
    EXPECT_TRUE(f.prompter.questions.isEmpty());
    // The ending is compared with its case: .TXT does not count as .txt, so a second ending is
    // added.
    EXPECT_EQ(readAll(f.path("SONG.TXT.txt")), fileLines(kSakuraSaved));
    EXPECT_FALSE(f.window->grid().cell(1, 1).selected);
    // Saving under another name does not change which file overwrite save goes to; the end of this
    // test depends on that.
    EXPECT_EQ(f.files().filepath(), f.path("sakura.txt"));

    // Existing file: No keeps it, Yes replaces it.
    f.window->nametext()->setText("はな");
    f.chooser.paths.push_back(f.path("song"));
    writeFile(f.path("song.txt"), "old");
    f.prompter.answers = {false};
    f.window->menus().filesaveAdd->trigger();
    // Only the last question is looked at, as the prompter keeps those of earlier saves.
    EXPECT_EQ(f.prompter.questions.last(), "すでにファイルが存在します。上書きしますか？");
    EXPECT_EQ(readAll(f.path("song.txt")), "old");
    f.chooser.paths.push_back(f.path("song"));
    f.prompter.answers = {true};
    f.window->menus().filesaveAdd->trigger();
    EXPECT_TRUE(readAll(f.path("song.txt")).startsWith(cp932("kelvitan\r\nS13600はな\r\n")));

    // Save writes to the file last opened, not to the one saved as.
    f.prompter.questions.clear();
    f.prompter.answers = {false};
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(f.prompter.questions, QStringList{"上書きしますか？"});
    // Compared with the original lines and not with the saved form, which has an extra blank after
    // the third note; so even a rewrite of the same score would be noticed.
    EXPECT_EQ(readAll(f.path("sakura.txt")), fileLines(kSakura));
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    EXPECT_TRUE(readAll(f.path("sakura.txt")).startsWith(cp932("kelvitan\r\nS13600はな\r\n")));
}

TEST(ScoreFiles, SaveOfANameWithoutTxtAsksToCreate) {
    FilesFixture f;
    f.start();
    writeFile(f.path("score"), fileLines(kSakura));
    // The file opened is "score", but saving writes to "score.txt", which does not exist yet. So
    // the question is about creating a file, and the one that was opened stays as it is.
    ASSERT_TRUE(f.open(f.path("score")));
    f.prompter.answers = {false};
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(f.prompter.questions,
              QStringList{"該当するファイルがありません。新規作成しますか？"});
    EXPECT_FALSE(QFile::exists(f.path("score.txt")));
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(readAll(f.path("score.txt")), fileLines(kSakuraSaved));
    // The remembered name is still the one without the ending.
    EXPECT_EQ(f.files().filepath(), f.path("score"));
}

TEST(ScoreFiles, AFailedWriteKeepsTheOldFileAndSaysSo) {
    FilesFixture f;
    f.start();
    writeFile(f.path("sakura.txt"), fileLines(kSakura));
    ASSERT_TRUE(f.open(f.path("sakura.txt")));
    f.window->nametext()->setText("書き換え");
    // A folder no one may write into: the new file cannot be made beside the old.
    // Root ignores permissions, so there the folder is made immutable instead.
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(f.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bool immutable = false;
    // If this file can be made in spite of the permissions, the test runs as root or the like and
    // needs the immutable flag. The probe is removed before the flag is set, since afterwards
    // nothing in the folder could be deleted.
    if (QFile(f.path("probe")).open(QIODevice::WriteOnly)) {
        QFile::remove(f.path("probe"));
        immutable = QProcess::execute("chattr", {"+i", f.dir.path()}) == 0;
        if (!immutable) {
            // The permissions are given back before the skip leaves the test, or the temporary
            // folder could not be cleaned up.
            QFile::setPermissions(f.dir.path(), rwx);
            GTEST_SKIP() << "cannot make a folder unwritable here";
        }
    }
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    if (immutable)
        QProcess::execute("chattr", {"-i", f.dir.path()});
    // After the flag is cleared, because the mode of an immutable folder cannot be changed, and
    // before the first assertion, because a failing ASSERT would leave the test with the folder
    // still locked.
    QFile::setPermissions(f.dir.path(), rwx);
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_TRUE(f.prompter.reports[0].contains("保存できませんでした"));
    EXPECT_EQ(readAll(f.path("sakura.txt")), fileLines(kSakura));
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"sakura.txt"});

    // A folder standing where the file should go is not replaced either.
    QDir().mkpath(f.path("taken.txt"));
    f.chooser.paths.push_back(f.path("taken"));
    f.prompter.answers = {true};
    f.window->menus().filesaveAdd->trigger();
    // The count includes the report from the first half of the test.
    EXPECT_EQ(f.prompter.reports.size(), 2);
    EXPECT_TRUE(QFileInfo(f.path("taken.txt")).isDir());
}

namespace {

// A folder on a disk with no room left, made in one of two ways.
enum class Disk {
    // A 64 KiB tmpfs filled to the last page. It is mounted in a mount namespace of the
    // test's own (the calling thread's), so that no mount outlives the test process however
    // it ends; where that is not permitted, the case is left out.
    SmallTmpfs,
    // A limit on the size of the files this process writes: writes fail as they would on a
    // full disk, with EFBIG instead of ENOSPC. Works for any user.
    FileSizeLimit,
};

// The namespace is made once for the process and the outcome, good or bad, is remembered. Making
// every mount private keeps later mounts from spreading to the namespace this one was copied from,
// which happens where the root is mounted as shared. Both calls need privileges; without them the
// result is false.
bool privateMountNamespace() {
    static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

class FullDisk {
  public:
    // Makes the folder but leaves room in it, so that a test can put the old file there before
    // calling fill(). A failed mount is not reported here: ask usable() first, or fill() would
    // write into an ordinary folder without end.
    FullDisk(Disk disk, const QString& dir) : disk_(disk), dir_(dir.toLocal8Bit()) {
        QDir().mkpath(dir);
        if (disk_ == Disk::SmallTmpfs)
            mounted_ = privateMountNamespace() &&
                       ::mount("tmpfs", dir_.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~FullDisk() {
        // Lifts the limit even when a failed assertion left the test early; otherwise every later
        // test in the process would be unable to write files.
        lift();
        if (mounted_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    bool usable() const { return disk_ == Disk::FileSizeLimit || mounted_; }

    // From here on no file grows.
    void fill() {
        if (disk_ == Disk::SmallTmpfs) {
            const int fd = ::open((dir_ + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            const QByteArray block(4096, 'f');
            // Writes whole blocks until one fails, then single bytes, to use up whatever space a
            // full block did not fit into.
            while (::write(fd, block.constData(), block.size()) > 0) {
            }
            while (::write(fd, block.constData(), 1) > 0) {
            }
            ::close(fd);
        } else {
            ::getrlimit(RLIMIT_FSIZE, &before_);
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails, the process stays
            rlimit small = before_;
            // Only the soft limit is lowered. The hard one stays, so a process without privileges
            // can raise the soft limit again in lift().
            small.rlim_cur = 16;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            limited_ = true;
        }
    }
    // Lets files grow again (the limit is the whole process's).
    void lift() {
        // The flag makes a second call harmless: the test lifts the limit itself and the
        // destructor calls this again. It also keeps before_ from being used before fill() has set
        // it.
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &before_);
            std::signal(SIGXFSZ, oldHandler_);
            limited_ = false;
        }
    }

  private:
    Disk disk_;
    QByteArray dir_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit before_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// A note line takes 47 bytes in code page 932: 5 for the fields, 40 for the lyric's 20 characters
// and 2 for the line end. The header lines and enddata add 33, so 3 notes make 174 bytes and 400
// notes 18,833.
QStringList scoreLines(int notes) {
    QStringList lines{"kelvitan", "S13600さくら"};
    for (int i = 0; i < notes; ++i)
        lines << "E04  さくらさくらやよいのそらは見わたすかぎり";
    return lines << "enddata";
}

} // namespace

TEST(ScoreFiles, AFullDiskKeepsTheOldFileByteForByteAndSaysSo) {
    // Over is the overwrite save of the opened file, AsOver a save as under that same name, and
    // AsNew a save as under a name not yet taken.
    enum class Save { Over, AsOver, AsNew };
    // Small: the whole file would wait in a write buffer, and its failure show only when
    // the new file replaces the old. Large: past any such buffer.
    for (const Disk disk : {Disk::SmallTmpfs, Disk::FileSizeLimit}) {
        for (const int notes : {3, 400}) {
            for (const Save save : {Save::Over, Save::AsOver, Save::AsNew}) {
                SCOPED_TRACE(disk == Disk::SmallTmpfs ? "full tmpfs" : "file size limit");
                SCOPED_TRACE(notes);
                SCOPED_TRACE(int(save));
                FilesFixture f;
                f.start();
                const QString dir = f.path("disk");
                // Declared after the fixture and so destroyed before it: the disk is unmounted by
                // the time the temporary folder is removed.
                FullDisk full(disk, dir);
                if (!full.usable()) {
                    std::printf("no tmpfs may be mounted here; the file size limit stands in\n");
                    continue;
                }
                const QString old = dir + "/old.txt";
                const QByteArray oldBytes = fileLines(scoreLines(notes));
                // 16 bytes is the limit that fill() sets, so even the small score cannot be
                // written under it.
                ASSERT_GT(oldBytes.size(), notes > 3 ? 16000 : 16);
                writeFile(old, oldBytes);
                ASSERT_TRUE(f.open(old));
                f.window->nametext()->setText("書き換え");
                // Taken before the disk is filled, with the filler added by hand. Hidden files are
                // listed too, since a temporary file may have a name starting with a dot.
                QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);
                full.fill();
                if (disk == Disk::SmallTmpfs)
                    before << "filler";
                // The folder listing is sorted by name, so the filler must move in front of
                // old.txt for the lists to be equal.
                before.sort();

                f.prompter.answers = {true};
                if (save == Save::Over) {
                    f.window->menus().filesaveup->trigger();
                } else {
                    // Given without the ending, which the program adds; the message checked below
                    // names the finished path.
                    f.chooser.paths.push_back(save == Save::AsOver ? dir + "/old" : dir + "/new");
                    f.window->menus().filesaveAdd->trigger();
                }
                // Before the checks, since the size limit would also stop gtest's own output when
                // it goes to a file.
                full.lift();

                ASSERT_EQ(f.prompter.reports.size(), 1);
                EXPECT_TRUE(f.prompter.reports[0].startsWith(
                    QStringLiteral("譜面ファイル「%1」に保存できませんでした。")
                        .arg(save == Save::AsNew ? dir + "/new.txt" : old)))
                    << f.prompter.reports[0].toStdString();
                // Checked for the new name as well: the failed save must not touch the file the
                // score came from.
                EXPECT_EQ(readAll(old), oldBytes);
                // No partial file under the new name, no temporary file left beside.
                EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);
            }
        }
    }
}

TEST(ScoreFiles, ACharacterCodePage932CannotHoldIsNamedAndNothingIsWritten) {
    FilesFixture f;
    f.start();
    f.window->nametext()->setText(QStringLiteral("歌😀"));
    f.chooser.paths.push_back(f.path("new"));
    f.window->menus().filesaveAdd->trigger();
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_TRUE(f.prompter.reports[0].contains(QStringLiteral("😀")));
    // The encoding fails before there is anything to write, so not even an empty file may be left
    // behind.
    EXPECT_FALSE(QFile::exists(f.path("new.txt")));
}

TEST(ScoreFiles, OpeningDuringAModelPerformanceStopsItFirst) {
    FilesFixture f;
    f.start();
    writeFile(f.path("sakura.txt"), fileLines(kSakura));
    writeFile(f.path("two.txt"),
              fileLines({"kelvitan", "  1000ふたつ", "G04  ", "H04  ", "enddata"}));
    ASSERT_TRUE(f.open(f.path("sakura.txt")));
    bool opened = false;
    // Called from within the waits of the performance, so the menu is used while notes are
    // sounding. The flag keeps it to one opening, as there is a wait for more than one note.
    f.clock.duringWait = [&](std::int64_t, std::int64_t) {
        if (!opened) {
            opened = true;
            f.chooser.paths.push_back(f.path("two.txt"));
            // Queued, so that the file is opened from the event loop and not from inside this
            // callback.
            QMetaObject::invokeMethod(f.window->menus().fileopen, &QAction::trigger,
                                      Qt::QueuedConnection);
        }
    };
    f.out.messages.clear();
    f.window->model().cmdmohan()->click();
    // Checked straight after the click, which returns only when the performance is over;
    // everything below therefore describes the state after both the stop and the opening.
    EXPECT_FALSE(f.window->model().running());
    EXPECT_EQ(f.out.messages.front(), midimsg::noteOn(72)); // the first note sounded
    // Just once: the old score is not started again after the new file is in.
    EXPECT_EQ(std::count(f.out.messages.begin(), f.out.messages.end(), midimsg::noteOn(72)), 1);
    EXPECT_EQ(f.window->score().onpusu, 2);
    EXPECT_EQ(f.window->nametext()->text(), "ふたつ");
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, "G");
    EXPECT_EQ(f.window->score().fumenno, 1);
    EXPECT_TRUE(f.window->practice().cmdstart()->isEnabled());
}

TEST(Clipboard, FourCharactersANoteOnTheSystemClipboard) {
    FilesFixture f;
    f.start();
    QClipboard* cb = QGuiApplication::clipboard();
    writeFile(f.path("sakura.txt"), fileLines(kSakura));
    ASSERT_TRUE(f.open(f.path("sakura.txt")));
    f.window->menus().Clipcopy->trigger();
    // A note gives its pitch, its two digits and its first field. The last note, "Y02 1", has its
    // 1 in the second field, so it comes out as "Y02 " and the 1 is left out, as are the lyrics.
    EXPECT_EQ(cb->text(), "E04 T081Y02 ");

    writeFile(f.path("rests.txt"), fileLines({"kelvitan", "  3600", "", " 02", "enddata"}));
    ASSERT_TRUE(f.open(f.path("rests.txt")));
    f.window->menus().Clipcopy->trigger();
    // An empty line is a note as well and reads as a blank pitch with length 01; " 02" is filled
    // up to four characters. Together they give " 01 " and " 02 ".
    EXPECT_EQ(cb->text(), " 01  02 ");

    writeFile(f.path("none.txt"), fileLines({"kelvitan", "  3600", "enddata"}));
    ASSERT_TRUE(f.open(f.path("none.txt")));
    // Something is put on the clipboard first, to show that copying a score without notes clears
    // it and does not just leave it alone.
    cb->setText("left over");
    f.window->menus().Clipcopy->trigger();
    EXPECT_TRUE(cb->text().isEmpty());
}
