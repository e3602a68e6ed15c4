#pragma once

#include "editor/notenames.h"

#include <QObject>

class QAction;
class QMenu;

namespace kelvitan {

class MainWindow;

// "音名で表示" in the Option menu's guide group, with its choice of "ドレミ" and
// "CDE": the note labels show the notes' names instead of their key
// characters. Nothing else changes: the keys, the file and the editor.
class NoteNameOptions final : public QObject {
    Q_OBJECT
  public:
    NoteNameOptions(MainWindow& window, QMenu* optin);

    QAction* shown() const { return shown_; }
    QAction* doremi() const { return doremi_; }
    QAction* letters() const { return letters_; }

  private:
    void apply();

    MainWindow& window_;
    QAction* shown_;
    QAction* doremi_;
    QAction* letters_;
};

} // namespace kelvitan
