/*
 * Checks what happens when the name a score is written to is a symbolic link, for each of three
 * ways of writing: save as, overwrite save and MIDI export. Every case is run in a fresh window
 * with a fresh target file holding known bytes. The score is prepared first and the link put in
 * place after that; then the write is triggered, and the questions, the reports, the target's
 * bytes and the link itself are compared with the table.
 */
#include "app/importcommands.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Whatever stands at the link's name is removed first, since symlink() fails on a name that
// exists; removing a link leaves its target alone. The target is not looked at, so a link to
// nothing can be made as well.
void makeLink(const QString& link, const QString& target) {
    QFile::remove(link);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// The ways a score leaves the window for a name the user gave.
enum class Route { SaveAs, Save, MidiExport };

struct LinkFixture : WindowFixture {
    QTemporaryDir dir;
    QString victim;

    LinkFixture() {
        start();
        victim = dir.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "precious");
    }
    // For Save, the score is first opened from NAME (a plain score file then).
    void prepare(Route route, const QString& name) {
        if (route != Route::Save)
            return;
        writeFile(name, QStringEncoder("windows-31j")
                            .encode(QStringLiteral("kelvitan\r\nS13600さくら\r\nE04  さ\r\n")));
        chooser.paths.push_back(name);
        window->menus().fileopen->trigger();
        ASSERT_TRUE(prompter.reports.isEmpty());
    }
    void write(Route route, const QString& name) {
        switch (route) {
        case Route::SaveAs:
            chooser.paths.push_back(name);
            window->menus().filesaveAdd->trigger();
            break;
        case Route::Save:
            window->menus().filesaveup->trigger();
            break;
        case Route::MidiExport:
            chooser.paths.push_back(name);
            window->imports().midiexport()->trigger();
            break;
        }
    }
};

} // namespace

TEST(SaveLinks, ALinkIsAskedAboutWithItsTargetAndNeverFollowedUnasked) {
    enum class Setup { LinkToFile, DanglingLink, LinkSwappedInDuringQuestion, OthersLinkInSticky };
    // An empty question has one exception: for the link swapped in, one plain question is asked,
    // and the test checks it separately.
    struct Case {
        const char* what;
        Setup setup;
        bool answer;
        const char* question; // %1 the name's file name, %2 the target; empty: none asked
        bool victimReplaced;
        bool reported;
    };
    const Case cases[] = {
        {"a link to a file, No", Setup::LinkToFile, false,
         "「%1」は「%2」へのリンクです。上書きしますか？", false, false},
        {"a link to a file, Yes", Setup::LinkToFile, true,
         "「%1」は「%2」へのリンクです。上書きしますか？", true, false},
        {"a dangling link, No", Setup::DanglingLink, false,
         "「%1」は「%2」へのリンクです。リンク先はありません。新規作成しますか？", false, false},
        {"a link swapped in while the question is open", Setup::LinkSwappedInDuringQuestion, true,
         "", false, true},
        {"someone else's link in a sticky folder open to all", Setup::OthersLinkInSticky, true, "",
         false, true},
    };
    for (const Case& c : cases) {
        for (const Route route : {Route::SaveAs, Route::Save, Route::MidiExport}) {
            SCOPED_TRACE(testing::Message() << c.what << ", route " << int(route));
            if (c.setup == Setup::OthersLinkInSticky && ::geteuid() != 0)
                continue; // only root can make a link of another user's
            LinkFixture f;
            QString folder = f.dir.path();
            if (c.setup == Setup::OthersLinkInSticky) {
                folder = f.dir.filePath(QStringLiteral("shared"));
                ASSERT_TRUE(QDir().mkpath(folder));
                // Sticky and writable by all, like the usual shared temporary folder: anyone may
                // add names, but only owners may remove them.
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
            }
            // The names already carry the ending their route writes, so the name that is written
            // is exactly the one the link stands at.
            const QString name = QDir(folder).filePath(
                route == Route::MidiExport ? QStringLiteral("out.mid") : QStringLiteral("out.txt"));
            f.prepare(route, name);
            const QString dangling = f.dir.filePath(QStringLiteral("new.txt"));
            QString target = f.victim;
            switch (c.setup) {
            case Setup::LinkToFile:
                makeLink(name, f.victim);
                break;
            case Setup::DanglingLink:
                makeLink(name, dangling);
                target = dangling;
                break;
            case Setup::LinkSwappedInDuringQuestion:
                // For the Save route this replaces the bytes of the file just opened; the score is
                // already in the window, so that does no harm.
                writeFile(name, "old");
                // Runs while the question is open, after the name has been seen as a plain file
                // and before the answer comes back. The answer Yes was therefore given for another
                // file than the one now behind the name, and the write must be refused with a
                // report.
                f.prompter.onAsk = [&](const QString&) { makeLink(name, f.victim); };
                break;
            case Setup::OthersLinkInSticky:
                makeLink(name, f.victim);
                // lchown() changes the owner of the link itself; chown() would follow it and give
                // away the target instead.
                ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), 65534, 65534), 0);
                break;
            }
            f.prompter.answers = {c.answer};
            f.write(route, name);

            if (c.setup == Setup::LinkSwappedInDuringQuestion) {
                // The question was the plain one; what it asked about was the plain file.
                ASSERT_EQ(f.prompter.questions.size(), 1);
                EXPECT_FALSE(f.prompter.questions[0].contains("リンク"));
            } else if (*c.question) {
                // Comparing whole lists also proves that there was just one question. It shows the
                // link by its bare file name but the target by its full path.
                EXPECT_EQ(
                    f.prompter.questions,
                    QStringList{
                        QString::fromUtf8(c.question).arg(QFileInfo(name).fileName(), target)});
            } else {
                EXPECT_TRUE(f.prompter.questions.isEmpty())
                    << f.prompter.questions.join('|').toStdString();
            }
            EXPECT_EQ(f.prompter.reports.size(), c.reported ? 1 : 0)
                << f.prompter.reports.join(u'|').toStdString();
            // A target that has gone or cannot be read gives empty bytes and so counts as replaced
            // too.
            EXPECT_EQ(readAll(f.victim) != "precious", c.victimReplaced);
            EXPECT_FALSE(QFileInfo::exists(dangling)) << "a dangling link's target was made";
            // The link itself stays a link, never a file in its place.
            if (c.setup != Setup::LinkSwappedInDuringQuestion) {
                // With the answer Yes this shows that the new bytes went into the target through
                // the link.
                EXPECT_TRUE(QFileInfo(name).isSymLink());
            }
        }
    }
}
