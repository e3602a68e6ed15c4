#include "app/recovery.h"
#include "app/scorefilecommands.h"
#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "perform/modelperformance.h"
#include "score/scorefile.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QByteArray cp932(const QString& text) {
    return QStringEncoder("windows-31j").encode(text);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kOld =
    QStringLiteral("kelvitan\r\nF13000ふるい\r\nE04  あ\r\nT08  い\r\nenddata\r\n");

// The real window with its copies in a folder of the test's own; a restart is a new
// window on the same folder.
struct RecoveryFixture : WindowFixture {
    QTemporaryDir data;
    QString folder() const { return data.filePath(QStringLiteral("kelvitan/recovery")); }
    QString path(const QString& name) const { return data.filePath(name); }
    void startHere() {
        window.reset();
        Platform p = platform();
        p.recoveryFolder = folder();
        window = std::make_unique<MainWindow>(p);
        window->startup();
        window->show();
    }
    QStringList copies() const {
        return QDir(folder()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }
    // Waits (generously) for the copy a change makes at most a second later.
    bool waitForCopies(int n) {
        for (int i = 0; i < 100 && copies().size() != n; ++i)
            QTest::qWait(50);
        return copies().size() == n;
    }
    void open(const QString& name, const QString& text) {
        writeFile(path(name), cp932(text));
        chooser.paths.push_back(path(name));
        window->menus().fileopen->trigger();
    }
    Recovery& recovery() { return window->recovery(); }
    QString status() const { return window->statusbar()->currentMessage(); }
};

} // namespace

// Edit, quit or be replaced, start again, recover: the score comes back as it was,
// byte for byte, and is unsaved.
TEST(Recovery, AnEditedScoreComesBackAfterARestart) {
    RecoveryFixture f;
    f.startHere();
    QAction* item = f.recovery().item();
    ASSERT_TRUE(item);
    const auto items = f.window->menus().file->actions();
    EXPECT_EQ(items.back(), item);
    EXPECT_EQ(item->text(), "保存されていない譜面を開く");
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(f.status().isEmpty());

    f.open("old.txt", kOld);
    EXPECT_TRUE(f.copies().isEmpty()) << "a score as its file holds it needs no copy";
    f.window->nametext()->setText("あたらしい");
    // Note 1 edited with an empty lyric, which the file writes without a lyric field.
    f.window->editor().cellClicked(0, 1);
    f.window->editor().txtsong()->clear();
    f.window->commands().editClick();
    ASSERT_TRUE(f.waitForCopies(1));
    const QString edited =
        QStringLiteral("kelvitan\r\nF13000あたらしい\r\nE04  \r\nT08  い\r\nenddata\r\n");
    EXPECT_EQ(readAll(QDir(f.folder()).filePath(f.copies()[0])), cp932(edited));
    // Owner, group and others: only the owner may look in.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    EXPECT_EQ(QFileInfo(f.folder()).permissions() & (owner | others), owner);

    // Quit without a question; the copy stays.
    f.window->menus().end->trigger();
    EXPECT_TRUE(f.prompter.questions.isEmpty());
    EXPECT_EQ(f.copies().size(), 1);

    f.startHere();
    EXPECT_EQ(f.status(), Recovery::kWaitingMessage);
    EXPECT_TRUE(f.prompter.reports.isEmpty()) << "no box at start-up";
    ASSERT_TRUE(f.recovery().item()->isEnabled());
    f.recovery().item()->trigger();
    EXPECT_EQ(f.window->nametext()->text(), "あたらしい");
    EXPECT_EQ(f.window->score().onpusu, 2);
    EXPECT_FALSE(f.window->menus().filesaveup->isEnabled());
    EXPECT_TRUE(f.window->files().filepath().isEmpty());
    EXPECT_FALSE(f.recovery().item()->isEnabled());

    // Saved as a file: byte for byte what the edit made; the copy goes, and the
    // overwrite save now writes that file.
    f.chooser.paths.push_back(f.path("saved"));
    f.window->menus().filesaveAdd->trigger();
    EXPECT_EQ(readAll(f.path("saved.txt")), cp932(edited));
    EXPECT_TRUE(f.copies().isEmpty());
    EXPECT_TRUE(f.window->menus().filesaveup->isEnabled());
    EXPECT_EQ(f.window->files().filepath(), f.path("saved.txt"));
}

// Another file opened over unsaved changes: the first score stays recoverable, and a
// change to the second gets a copy of its own.
TEST(Recovery, OpeningAnotherFileKeepsTheFirstScoresCopy) {
    RecoveryFixture f;
    f.startHere();
    f.open("old.txt", kOld);
    f.window->nametext()->setText("かえた");
    // Replaced at once: the copy is made before the change is a second old.
    f.open("other.txt", QStringLiteral("kelvitan\r\n  3600ほか\r\nQ04  \r\nenddata\r\n"));
    EXPECT_EQ(f.window->nametext()->text(), "ほか");
    ASSERT_EQ(f.copies().size(), 1);
    EXPECT_TRUE(f.recovery().item()->isEnabled());
    f.window->nametext()->setText("ほかもかえた");
    ASSERT_TRUE(f.waitForCopies(2));

    f.recovery().item()->trigger(); // the newest left behind: none is, but the first
    EXPECT_EQ(f.window->nametext()->text(), "かえた");
    EXPECT_EQ(f.window->score().fumen.at(1).onpu(), "E");
    f.recovery().item()->trigger(); // the second, left behind by the first recovery
    EXPECT_EQ(f.window->nametext()->text(), "ほかもかえた");
    EXPECT_EQ(f.copies().size(), 2);
}

// When the copy goes: a save, the changes undone, an emptied score, a clean quit.
TEST(Recovery, TheCopyGoesWhenNothingIsLeftToLose) {
    const struct {
        const char* what;
        std::function<void(RecoveryFixture&)> act;
        int copies;
    } cases[] = {
        {"overwrite save", [](RecoveryFixture& f) { f.window->menus().filesaveup->trigger(); }, 0},
        {"the change undone",
         [](RecoveryFixture& f) {
             f.window->nametext()->setText("ふるい");
             f.recovery().flush();
         },
         0},
        {"every note deleted",
         [](RecoveryFixture& f) {
             for (int i = 0; i < 2; ++i) {
                 f.window->editor().cellClicked(0, 1);
                 f.window->commands().deleteClick();
             }
             f.recovery().flush();
         },
         0},
        {"a quit with changes", [](RecoveryFixture& f) { f.window->close(); }, 1},
        {"a change of the base duration",
         [](RecoveryFixture& f) {
             f.window->nametext()->setText("ふるい");
             f.window->model().hscmohanlong()->setValue(2000);
             f.recovery().flush();
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecoveryFixture f;
        f.startHere();
        f.open("old.txt", kOld);
        f.window->nametext()->setText("かえた");
        ASSERT_TRUE(f.waitForCopies(1));
        c.act(f);
        EXPECT_EQ(f.copies().size(), c.copies);
    }
    // A quit after a save keeps nothing.
    RecoveryFixture f;
    f.startHere();
    f.open("old.txt", kOld);
    f.window->nametext()->setText("かえた");
    f.window->menus().filesaveup->trigger();
    f.window->close();
    EXPECT_TRUE(f.copies().isEmpty());
    EXPECT_EQ(
        readAll(f.path("old.txt")),
        cp932(QStringLiteral("kelvitan\r\nF13000かえた\r\nE04  あ\r\nT08  い\r\nenddata\r\n")));
}

// A copy that is no score file is refused with a message and opens nothing.
TEST(Recovery, ACopyThatIsNoScoreIsRefused) {
    RecoveryFixture f;
    QDir().mkpath(f.folder());
    writeFile(QDir(f.folder()).filePath("fumen-0000000000000001-0000.txt"), "not a score");
    f.startHere();
    f.recovery().item()->trigger();
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_TRUE(f.prompter.reports[0].contains("譜面ファイルではない"));
    EXPECT_EQ(f.window->nametext()->text(), "Kelvitan");
}

// A folder that cannot be made is said once in the status bar; the score is untouched.
TEST(Recovery, ACopyThatCannotBeWrittenIsSaid) {
    RecoveryFixture f;
    writeFile(f.data.filePath("kelvitan"), "a file where the folder would be");
    f.startHere();
    f.open("old.txt", kOld);
    f.window->nametext()->setText("かえた");
    f.recovery().flush();
    EXPECT_TRUE(f.status().startsWith("保存されていない譜面の控えを書けませんでした"))
        << f.status().toStdString();
    EXPECT_EQ(f.window->nametext()->text(), "かえた");
    EXPECT_TRUE(f.prompter.reports.isEmpty());
}
