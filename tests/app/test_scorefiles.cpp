#include "app/scorefilecommands.h"
#include "editor/editorpanel.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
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

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QByteArray cp932(const QString& text) {
    QStringEncoder enc("windows-31j");
    return enc.encode(text);
}

QByteArray fileLines(const QStringList& lines) {
    QString s;
    for (const QString& l : lines)
        s += l + QStringLiteral("\r\n");
    return cp932(s);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QStringList kSakura{"kelvitan", "S13600さくら", "E04  さ", "T081 く", "Y02 1", "enddata"};
// A note line without a lyric reads back with a lyric of one blank, which is written.
const QStringList kSakuraSaved{"kelvitan", "S13600さくら", "E04  さ",
                               "T081 く",  "Y02 1 ",       "enddata"};

struct FilesFixture : WindowFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    ScoreFileCommands& files() { return window->files(); }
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
    enum class Kind { Bytes, Missing, Folder, Fifo, Device };
    struct Case {
        const char* name;
        Kind kind;
        QByteArray bytes;
        QString message; // the start of what is shown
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
    };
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
            ASSERT_EQ(QProcess::execute("mkfifo", {bad}), 0);
            break;
        case Kind::Device:
            bad = QStringLiteral("/dev/zero");
            break;
        }
        EXPECT_FALSE(f.open(bad));
        ASSERT_EQ(f.prompter.reports.size(), 1);
        EXPECT_TRUE(f.prompter.reports[0].startsWith(c.message))
            << f.prompter.reports[0].toStdString();
        if (c.kind != Kind::Bytes) { // names the file it could not use
            EXPECT_TRUE(f.prompter.reports[0].contains(bad));
        }
        const Score& s = f.window->score();
        EXPECT_EQ(s.onpusu, 3);
        EXPECT_EQ(s.fumen.at(1), FumenData("E", "04", " ", " ", "さ"));
        EXPECT_EQ(f.window->nametext()->text(), "さくら");
        EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "S1");
        EXPECT_EQ(f.window->grid().cell(0, 2).onpu, "T");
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
    f.open(f.path("long.txt"));
    EXPECT_EQ(f.prompter.reports, QStringList{"音符数が１０００をこえました。"});
    EXPECT_EQ(f.window->score().onpusu, 1000);
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 450);

    // A file with only its header keeps the title, key signature and base duration.
    writeFile(f.path("empty.txt"), fileLines({"kelvitan"}));
    EXPECT_TRUE(f.open(f.path("empty.txt")));
    EXPECT_EQ(f.window->score().onpusu, 0);
    EXPECT_EQ(f.window->nametext()->text(), "うみ");
    EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "F2");
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 450);
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, " ");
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
    EXPECT_EQ(readAll(f.path("SONG.TXT.txt")), fileLines(kSakuraSaved));
    EXPECT_FALSE(f.window->grid().cell(1, 1).selected);
    EXPECT_EQ(f.files().filepath(), f.path("sakura.txt"));

    // Existing file: No keeps it, Yes replaces it.
    f.window->nametext()->setText("はな");
    f.chooser.paths.push_back(f.path("song"));
    writeFile(f.path("song.txt"), "old");
    f.prompter.answers = {false};
    f.window->menus().filesaveAdd->trigger();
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
    EXPECT_EQ(readAll(f.path("sakura.txt")), fileLines(kSakura));
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    EXPECT_TRUE(readAll(f.path("sakura.txt")).startsWith(cp932("kelvitan\r\nS13600はな\r\n")));
}

TEST(ScoreFiles, SaveOfANameWithoutTxtAsksToCreate) {
    FilesFixture f;
    f.start();
    writeFile(f.path("score"), fileLines(kSakura));
    ASSERT_TRUE(f.open(f.path("score")));
    f.prompter.answers = {false};
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(f.prompter.questions,
              QStringList{"該当するファイルがありません。新規作成しますか？"});
    EXPECT_FALSE(QFile::exists(f.path("score.txt")));
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(readAll(f.path("score.txt")), fileLines(kSakuraSaved));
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
    if (QFile(f.path("probe")).open(QIODevice::WriteOnly)) {
        QFile::remove(f.path("probe"));
        immutable = QProcess::execute("chattr", {"+i", f.dir.path()}) == 0;
        if (!immutable) {
            QFile::setPermissions(f.dir.path(), rwx);
            GTEST_SKIP() << "cannot make a folder unwritable here";
        }
    }
    f.prompter.answers = {true};
    f.window->menus().filesaveup->trigger();
    if (immutable)
        QProcess::execute("chattr", {"-i", f.dir.path()});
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
    EXPECT_EQ(f.prompter.reports.size(), 2);
    EXPECT_TRUE(QFileInfo(f.path("taken.txt")).isDir());
}

TEST(ScoreFiles, ACharacterCodePage932CannotHoldIsNamedAndNothingIsWritten) {
    FilesFixture f;
    f.start();
    f.window->nametext()->setText(QStringLiteral("歌😀"));
    f.chooser.paths.push_back(f.path("new"));
    f.window->menus().filesaveAdd->trigger();
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_TRUE(f.prompter.reports[0].contains(QStringLiteral("😀")));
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
    f.clock.duringWait = [&](std::int64_t, std::int64_t) {
        if (!opened) {
            opened = true;
            f.chooser.paths.push_back(f.path("two.txt"));
            QMetaObject::invokeMethod(f.window->menus().fileopen, &QAction::trigger,
                                      Qt::QueuedConnection);
        }
    };
    f.out.messages.clear();
    f.window->model().cmdmohan()->click();
    EXPECT_FALSE(f.window->model().running());
    EXPECT_EQ(f.out.messages.front(), midimsg::noteOn(72)); // the first note sounded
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
    EXPECT_EQ(cb->text(), "E04 T081Y02 ");

    writeFile(f.path("rests.txt"), fileLines({"kelvitan", "  3600", "", " 02", "enddata"}));
    ASSERT_TRUE(f.open(f.path("rests.txt")));
    f.window->menus().Clipcopy->trigger();
    EXPECT_EQ(cb->text(), " 01  02 ");

    writeFile(f.path("none.txt"), fileLines({"kelvitan", "  3600", "enddata"}));
    ASSERT_TRUE(f.open(f.path("none.txt")));
    cb->setText("left over");
    f.window->menus().Clipcopy->trigger();
    EXPECT_TRUE(cb->text().isEmpty());
}
