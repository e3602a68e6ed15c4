#include "app/mainwindow.h"
#include "app/songbookmenu.h"
#include "score/scorefile.h"
#include "score/songindex.h"
#include "sound/keylayout.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <set>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QString songsFolder() {
    return QStringLiteral(KELVITAN_TEST_SOURCE_DIR "/data/songs");
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A note's length in 64ths of a whole note.
int length64(const FumenData& n) {
    const int number = lengthNumber(n.longcode());
    const int plain = number > 0 ? 64 / number : 16;
    return n.isDotted() ? plain * 3 / 2 : plain;
}

} // namespace

TEST(SongBook, TheIndexListsEveryFileOfTheFolderOnce) {
    const SongIndex index = readSongIndex(songsFolder());
    ASSERT_TRUE(index.error.isEmpty()) << qPrintable(index.error);
    EXPECT_EQ(index.levels, (QStringList{"初級", "中級", "上級"}));
    std::set<QString> listed;
    for (const SongEntry& s : index.songs) {
        EXPECT_TRUE(listed.insert(s.file).second) << qPrintable(s.file);
        EXPECT_FALSE(s.composer.isEmpty()) << qPrintable(s.file);
        EXPECT_FALSE(s.lyricist.isEmpty()) << qPrintable(s.file);
        EXPECT_GT(s.tempo, 0) << qPrintable(s.file);
    }
    std::set<QString> files;
    for (const QString& f : QDir(songsFolder()).entryList({"*.txt"}, QDir::Files))
        files.insert(f);
    EXPECT_EQ(listed, files);
    for (int level = 1; level <= 3; ++level)
        EXPECT_TRUE(std::any_of(index.songs.begin(), index.songs.end(),
                                [level](const SongEntry& s) { return s.level == level; }))
            << "level " << level;
}

TEST(SongBook, EverySongIsPlayableWithItsBarsWhereTheIndexSays) {
    const SongIndex index = readSongIndex(songsFolder());
    ASSERT_FALSE(index.songs.empty());
    for (const SongEntry& s : index.songs) {
        SCOPED_TRACE(s.file.toStdString());
        const ScoreFileRead read = readScoreFile(bytesOf(QDir(songsFolder()).filePath(s.file)));
        ASSERT_TRUE(read.accepted);
        EXPECT_FALSE(read.overLimit);
        EXPECT_FALSE(read.linesCut);
        ASSERT_TRUE(read.scoreLine);
        EXPECT_EQ(read.scoreLine->title, s.title);
        // The tempo of the index is the file's base duration.
        EXPECT_EQ(read.scoreLine->baseDuration, qRound(4 * 60000.0 / s.tempo));
        ASSERT_FALSE(read.notes.empty());

        int withLyric = 0, sounding = 0, at = 0;
        std::set<int> boundaries{0};
        for (const FumenData& n : read.notes) {
            if (!n.isRest()) {
                ++sounding;
                const auto key = keyIndexOfPitch(n.onpu().at(0));
                EXPECT_TRUE(key && *key != kSpaceKeyIndex) << qPrintable(n.onpu());
                if (!n.song().trimmed().isEmpty())
                    ++withLyric;
            }
            EXPECT_GT(lengthNumber(n.longcode()), 0);
            at += length64(n);
            boundaries.insert(at);
        }
        // Sung songs have a syllable on every note; a tune without words has none.
        if (s.lyricist != QStringLiteral("（歌詞なし）"))
            EXPECT_EQ(withLyric, sounding);
        else
            EXPECT_EQ(withLyric, 0);

        const QStringList time = s.time.split(u'/');
        ASSERT_EQ(time.size(), 2);
        const int bar = time[0].toInt() * 64 / time[1].toInt();
        const int pickup = qRound(s.pickup * 16);
        EXPECT_EQ(at, pickup + s.bars * bar) << "length of the whole song in 64ths";
        for (int k = 0; k <= s.bars; ++k)
            EXPECT_TRUE(boundaries.count(pickup + k * bar)) << "a note crosses bar line " << k;
    }
}

TEST(SongBook, AChosenSongOpensAsAnUnsavedCopy) {
    WindowFixture f;
    f.start();
    SongBookMenu book(*f.window, f.window->menus().file, songsFolder());
    const QList<QAction*> levels = book.menu()->actions();
    ASSERT_EQ(levels.size(), 3);
    EXPECT_EQ(levels[0]->text(), "初級");
    EXPECT_EQ(levels[2]->text(), "上級");
    QStringList titles;
    for (QAction* a : levels[0]->menu()->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("きらきら星（Twinkle, Twinkle, Little Star）")));

    const QString installed = QDir(songsFolder()).filePath("twinkle.txt");
    const QByteArray before = bytesOf(installed);
    book.menu()->findChild<QAction*>("song_twinkle")->trigger();
    EXPECT_EQ(f.window->nametext()->text(),
              QStringLiteral("きらきら星（Twinkle, Twinkle, Little Star）"));
    EXPECT_EQ(f.window->score().onpusu, 42);
    EXPECT_EQ(f.window->score().fumen.at(1).song(), "Twin-");
    EXPECT_TRUE(f.prompter.reports.isEmpty());
    // Saving goes through save as: the plain save is off until a file is opened.
    EXPECT_FALSE(f.window->menus().filesaveup->isEnabled());

    QTemporaryDir dir;
    f.chooser.paths = {dir.filePath("mine")};
    f.window->menus().filesaveAdd->trigger();
    ASSERT_EQ(f.chooser.calls.size(), 1u);
    EXPECT_EQ(bytesOf(dir.filePath("mine.txt")), before);
    EXPECT_EQ(bytesOf(installed), before);
}
