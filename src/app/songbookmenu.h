#pragma once

#include "score/songindex.h"

#include <QObject>
#include <QString>

class QMenu;

namespace kelvitan {

class MainWindow;

// The installed song book's folder beside the program (share/kelvitan/songs),
// empty when there is none.
QString songBookFolder(const QString& exeDir);

// "曲集" in the File menu: a submenu per level listing the titles. Choosing one
// opens the song as an unsaved copy, so a save goes through save as and the
// installed file is never written.
class SongBookMenu final : public QObject {
    Q_OBJECT
  public:
    SongBookMenu(MainWindow& window, QMenu* file, const QString& folder);

    QMenu* menu() const { return menu_; }
    const SongIndex& index() const { return index_; }
    // Opens song i of the index; false (with a message) when its file is unreadable.
    bool open(std::size_t i);

  private:
    MainWindow& window_;
    QString folder_;
    SongIndex index_;
    QMenu* menu_;
};

} // namespace kelvitan
