/*
 * Checks the installed song folder and the menu that offers it. The data tests read the song
 * index, then compare its entries with the score files, the help page and the width of the title
 * box, so a wrong entry shows up under its file or title. The menu tests build a SongBookMenu on a
 * fixture window, trigger actions found by object name and look at the window's score and title.
 * Grades come from a practice database that the last test fills itself; the menu reads it when
 * aboutToShow is emitted.
 */
#include "app/mainwindow.h"
#include "app/practicerecorder.h"
#include "app/songbookmenu.h"
#include "record/practicestore.h"
#include "score/scorefile.h"
#include "score/songindex.h"
#include "sound/keylayout.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <set>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

QString songsFolder() {
    return QStringLiteral(KELVITAN_TEST_SOURCE_DIR "/data/songs");
}

// A file that can't be opened gives the same empty array as an empty file, so a caller that needs
// content has to check for it, as the help page test does.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A note's length in 64ths of a whole note.
int length64(const FumenData& n) {
    // The fallback of 16, a quarter, avoids a division by zero for a code without a length number.
    // The bar test reports such a note separately and can still go on adding.
    const int number = lengthNumber(n.longcode());
    const int plain = number > 0 ? 64 / number : 16;
    // A dot adds half the length in whole 64ths: a dotted quarter is 16 * 3 / 2 = 24, a dotted
    // eighth 8 * 3 / 2 = 12.
    return n.isDotted() ? plain * 3 / 2 : plain;
}

} // namespace

TEST(SongBook, TheIndexListsEveryFileOfTheFolderOnce) {
    const SongIndex index = readSongIndex(songsFolder());
    ASSERT_TRUE(index.error.isEmpty()) << qPrintable(index.error);
    EXPECT_EQ(index.levels, (QStringList{"初級", "中級", "上級"}));
    std::set<QString> listed;
    for (const SongEntry& s : index.songs) {
        // insert() reports false in second when the file is already in the set, which is how a
        // song listed twice is caught.
        EXPECT_TRUE(listed.insert(s.file).second) << qPrintable(s.file);
        EXPECT_FALSE(s.composer.isEmpty()) << qPrintable(s.file);
        EXPECT_FALSE(s.lyricist.isEmpty()) << qPrintable(s.file);
        // The next test divides by this tempo, in quarters a minute, to get the length of a whole
        // note: 100 gives 4 * 60000 / 100 = 2400 ms.
        EXPECT_GT(s.tempo, 0) << qPrintable(s.file);
    }
    std::set<QString> files;
    for (const QString& f : QDir(songsFolder()).entryList({"*.txt"}, QDir::Files))
        files.insert(f);
    // Comparing whole sets catches both errors: an entry without a file, and a file in the folder
    // that the index leaves out.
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
        // Holds each time at which a note or rest begins or ends. The 0 is put in by hand because
        // the loop adds only ends, and a song without a pickup has its first bar line there.
        std::set<int> boundaries{0};
        for (const FumenData& n : read.notes) {
            if (!n.isRest()) {
                ++sounding;
                // The first character of the pitch must map to a key, and not to the space key, or
                // the song would ask for a note that can't be played as one.
                const auto key = keyIndexOfPitch(n.onpu().at(0));
                EXPECT_TRUE(key && *key != kSpaceKeyIndex) << qPrintable(n.onpu());
                if (!n.song().trimmed().isEmpty())
                    ++withLyric;
            }
            EXPECT_GT(lengthNumber(n.longcode()), 0);
            // Rests are added too: they take up time in the bar, and a bar line may fall at their
            // edge.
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
        // A bar in 64ths: 3/4 gives 3 * 64 / 4 = 48. Multiplying before dividing keeps the integer
        // result exact for 6/8, which is 48 as well.
        const int bar = time[0].toInt() * 64 / time[1].toInt();
        // The pickup is given in quarters, each 16 64ths, so half a quarter becomes 8. It comes on
        // top of the full bars: a pickup of 1 and 8 bars of 3/4 make 16 + 8 * 48 = 400.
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
    EXPECT_TRUE(titles.contains(QStringLiteral("きらきら星")));

    const QString installed = QDir(songsFolder()).filePath("twinkle.txt");
    // Read before the song is opened, so that the copy and the installed file can both be compared
    // with the untouched bytes.
    const QByteArray before = bytesOf(installed);
    book.menu()->findChild<QAction*>("song_twinkle")->trigger();
    EXPECT_EQ(f.window->nametext()->text(), QStringLiteral("きらきら星"));
    EXPECT_EQ(f.window->score().onpusu, 42);
    EXPECT_EQ(f.window->score().fumen.at(1).song(), "Twin-");
    EXPECT_TRUE(f.prompter.reports.isEmpty());
    // Saving goes through save as: the plain save is off until a file is opened.
    EXPECT_FALSE(f.window->menus().filesaveup->isEnabled());

    QTemporaryDir dir;
    // The chosen path has no extension; the file is looked for below as mine.txt, so saving has to
    // add it.
    f.chooser.paths = {dir.filePath("mine")};
    f.window->menus().filesaveAdd->trigger();
    ASSERT_EQ(f.chooser.calls.size(), 1u);
    // Equal bytes mean that reading a song and writing it out again loses nothing, line ends and
    // lyrics included.
    EXPECT_EQ(bytesOf(dir.filePath("mine.txt")), before);
    EXPECT_EQ(bytesOf(installed), before);

    // No record kept: showing the menu leaves the titles alone.
    emit book.menu()->aboutToShow();
    EXPECT_EQ(book.menu()->findChild<QAction*>("song_twinkle")->text(), "きらきら星");
}

TEST(SongBook, EveryTitleFitsTheTitleBox) {
    WindowFixture f;
    f.start();
    QLineEdit* box = f.window->nametext();
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    // initFrom() fills only the general part of the option. The frame width has to be set here,
    // because the style takes it off the contents rectangle.
    opt.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box);
    // The line edit keeps a margin of 2 pixels on each side of its contents.
    const int room =
        box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, box).width() - 4;
    const QFontMetrics metrics(box->font());
    // The measure tells: a title in two languages overflows the box.
    ASSERT_GT(
        metrics.horizontalAdvance(QStringLiteral("きらきら星（Twinkle, Twinkle, Little Star）")),
        room);
    for (const SongEntry& s : readSongIndex(songsFolder()).songs)
        EXPECT_LE(metrics.horizontalAdvance(s.title), room) << qPrintable(s.title);
}

TEST(SongBook, TheHelpPageListsEverySongWithItsLevelAndSource) {
    const QString page =
        QString::fromUtf8(bytesOf(KELVITAN_TEST_SOURCE_DIR "/data/help/kelvitan.html"));
    ASSERT_FALSE(page.isEmpty());
    const SongIndex index = readSongIndex(songsFolder());
    for (const SongEntry& s : index.songs) {
        // Levels count from 1 and the list from 0, hence level - 1. The three values go into one
        // arg() call, so a percent sign in a title is not taken for a place marker.
        const QString row = QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td>")
                                .arg(index.levels.at(s.level - 1), s.title,
                                     s.original.isEmpty() ? QStringLiteral("－") : s.original);
        const qsizetype at = page.indexOf(row);
        ASSERT_GE(at, 0) << qPrintable(row);
        // Cut at the end of this row, so that a composer or edition named in another song's row
        // can't satisfy the checks.
        const QString rest = page.mid(at, page.indexOf(QStringLiteral("</tr>"), at) - at);
        EXPECT_TRUE(rest.contains(s.composer)) << qPrintable(s.title);
        EXPECT_TRUE(rest.contains(s.lyricist)) << qPrintable(s.title);
        EXPECT_TRUE(rest.contains(s.edition)) << qPrintable(s.title);
    }
}

TEST(SongBook, EachTitleShowsItsBestGradeFromTheRecord) {
    // Declared before the fixture and so destroyed after it: the window is gone before the folder
    // with its database is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath("practice.sqlite");
    WindowFixture f;
    Platform p = f.platform();
    p.recordPath = path;
    f.window = std::make_unique<MainWindow>(p);
    f.window->startup();
    SongBookMenu book(*f.window, f.window->menus().file, songsFolder());
    QAction* twinkle = book.menu()->findChild<QAction*>("song_twinkle");
    QAction* mary = book.menu()->findChild<QAction*>("song_mary");

    // No record file yet: titles alone.
    emit book.menu()->aboutToShow();
    EXPECT_EQ(twinkle->text(), "きらきら星");

    // A run of the song as the recorder keys it once the song is open.
    twinkle->trigger();
    // A second connection to the database the window uses. What it adds reaches the menu only
    // through the file.
    PracticeStore store;
    ASSERT_TRUE(store.open(path).ok);
    auto addRun = [&](int played, int right) {
        RunRecord r = songOf(*f.window);
        r.started = QDateTime::currentDateTimeUtc();
        r.played = played;
        r.right = right;
        ASSERT_TRUE(store.addRun(r)) << qPrintable(store.lastError());
    };
    addRun(40, 30);
    // 38 of 42 is 90.5 %, shown as 90%, and beats the 30 of 40 (75 %) of the first run. The other
    // song has no runs and keeps its plain title.
    addRun(42, 38);
    emit book.menu()->aboutToShow();
    EXPECT_EQ(twinkle->text(), "きらきら星　最高 90%");
    EXPECT_EQ(mary->text(), "メリーさんのひつじ");

    // A better run shows the next time the menu opens.
    addRun(42, 42);
    emit book.menu()->aboutToShow();
    EXPECT_EQ(twinkle->text(), "きらきら星　最高 100%");
    // Choosing a titled item still opens the song under its own title.
    f.window->nametext()->setText("x");
    twinkle->trigger();
    EXPECT_EQ(f.window->nametext()->text(), "きらきら星");
}
