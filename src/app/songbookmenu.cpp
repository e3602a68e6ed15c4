/*
 * Builds a menu of songs from an index, and puts a chosen song in the window through the score
 * file commands' showScore. Items, keys and index entries share one position, so song i is the
 * same song in all three. When a record path is set, each showing of the menu rereads the best
 * grades and matches them to songs by key; the keys are worked out from the song files once and
 * then kept.
 */
#include "songbookmenu.h"

#include "mainwindow.h"
#include "midiapi/fileread.h"
#include "midiapi/prompter.h"
#include "record/practicestore.h"
#include "record/songkey.h"
#include "score/scorefile.h"
#include "scorefilecommands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <map>
#include <memory>

#ifndef KELVITAN_BIN_TO_DATA
#define KELVITAN_BIN_TO_DATA "../share"
#endif

namespace kelvitan {

QString songBookFolder(const QString& exeDir) {
    if (exeDir.isEmpty())
        return {};
    // The index file decides: a songs folder without it counts as none. With the default path, an
    // exeDir of /opt/k/bin looks for /opt/k/bin/../share/kelvitan/songs/index.json.
    const QFileInfo index(QDir(exeDir).filePath(QStringLiteral(KELVITAN_BIN_TO_DATA) +
                                                QStringLiteral("/kelvitan/songs/index.json")));
    return index.isFile() ? index.absolutePath() : QString();
}

SongBookMenu::SongBookMenu(MainWindow& w, QMenu* file, const QString& folder)
    : QObject(&w), window_(w), folder_(folder), recordPath_(w.platform().recordPath),
      index_(readSongIndex(folder)), items_(index_.songs.size(), nullptr) {
    file->addSeparator()->setObjectName(QStringLiteral("notactionsongs"));
    menu_ = file->addMenu(QStringLiteral("曲集"));
    menu_->setObjectName(QStringLiteral("songbook"));
    QStringList levels = index_.levels;
    if (levels.isEmpty())
        levels << QStringLiteral("曲");
    for (int level = 1; level <= levels.size(); ++level) {
        QMenu* sub = menu_->addMenu(levels[level - 1]);
        sub->setObjectName(QStringLiteral("songlevel%1").arg(level));
        // Levels count from 1, so level 3 takes its name from levels[2]. A song whose level has no
        // submenu gets no item, and its place in items_ stays null.
        for (std::size_t i = 0; i < index_.songs.size(); ++i) {
            if (index_.songs[i].level != level)
                continue;
            QAction* a = sub->addAction(index_.songs[i].title);
            a->setObjectName(QStringLiteral("song_") + QFileInfo(index_.songs[i].file).baseName());
            connect(a, &QAction::triggered, this, [this, i] { open(i); });
            items_[i] = a;
        }
    }
    // The submenus open from this one, so the grades are fresh whichever is shown.
    if (!recordPath_.isEmpty())
        connect(menu_, &QMenu::aboutToShow, this, &SongBookMenu::showGrades);
}

const std::vector<QByteArray>& SongBookMenu::songKeys() {
    if (!keys_.empty() || index_.songs.empty())
        return keys_;
    // Sized before any file is read: a song that fails keeps an empty key in its place, and the
    // filled vector marks the work as done, so it is not tried again.
    keys_.resize(index_.songs.size());
    auto score = std::make_unique<Score>(); // too large for the stack
    for (std::size_t i = 0; i < index_.songs.size(); ++i) {
        QFile f(QDir(folder_).filePath(index_.songs[i].file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const ScoreFileRead read = readScoreFile(f);
        if (!read.accepted || !read.scoreLine)
            continue;
        applyScoreFile(read, *score);
        keys_[i] = songKey(*score, read.scoreLine->title);
    }
    return keys_;
}

void SongBookMenu::showGrades() {
    std::map<QByteArray, int> best;
    if (!recordPath_.isEmpty() && QFileInfo(recordPath_).isFile()) {
        PracticeStore store;
        if (store.openForReading(recordPath_).ok)
            for (const auto& [key, grade] : store.bestGrades())
                best[key] = grade;
    }
    // Without grades the song files are not read just to show the menu. keys_ may then still be
    // empty, hence the size check below, and each title goes back to its plain text.
    const std::vector<QByteArray>& keys = best.empty() ? keys_ : songKeys();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i])
            continue;
        const QString& title = index_.songs[i].title;
        const auto it = i < keys.size() && !keys[i].isEmpty() ? best.find(keys[i]) : best.end();
        items_[i]->setText(
            it == best.end() ? title : QStringLiteral("%1　最高 %2%").arg(title).arg(it->second));
    }
}

bool SongBookMenu::open(std::size_t i) {
    if (i >= index_.songs.size())
        return false;
    const SongEntry& song = index_.songs[i];
    QFile f(QDir(folder_).filePath(song.file));
    Prompter& prompter = *window_.platform().prompter;
    if (!f.open(QIODevice::ReadOnly)) {
        prompter.report(
            QStringLiteral("曲集の「%1」を開けません。\n%2").arg(song.title, f.errorString()));
        return false;
    }
    const ScoreFileRead read = readScoreFile(f);
    if (!read.accepted) {
        prompter.report(
            QStringLiteral("曲集の「%1」を開けません。\nファイル形式が違います。").arg(song.title));
        return false;
    }
    // No path: the installed file is never the target of a save.
    window_.files().showScore(read, QString());
    // Must follow showScore, which enables this item for whatever score it shows; here there is no
    // path to overwrite.
    window_.menus().filesaveup->setEnabled(false);
    window_.showStatus(QStringLiteral("曲集の「%1」を開きました。").arg(song.title));
    return true;
}

} // namespace kelvitan
