#pragma once

#include "score/songindex.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QMenu;

namespace kelvitan {

class MainWindow;

// The installed song book's folder beside the program (share/kelvitan/songs),
// empty when there is none.
QString songBookFolder(const QString& exeDir);

// "曲集" in the File menu: a submenu per level listing the titles. Choosing one
// opens the song as an unsaved copy, so a save goes through save as and the
// installed file is never written. Where the practice record is kept, each
// title shows the best grade the record holds for it.
class SongBookMenu final : public QObject {
    Q_OBJECT
  public:
    SongBookMenu(MainWindow& window, QMenu* file, const QString& folder);

    QMenu* menu() const { return menu_; }
    const SongIndex& index() const { return index_; }
    // Opens song i of the index; false (with a message) when its file is unreadable.
    bool open(std::size_t i);
    // Puts the record's best grade beside each title; run as the menu is about to show.
    void showGrades();

  private:
    // The record's key of each song, as a practice of it is recorded; read from the
    // files once, when first asked for (empty for a file that cannot be read).
    const std::vector<QByteArray>& songKeys();

    MainWindow& window_;
    QString folder_;
    QString recordPath_;
    SongIndex index_;
    QMenu* menu_;
    std::vector<QAction*> items_;
    std::vector<QByteArray> keys_;
};

} // namespace kelvitan
