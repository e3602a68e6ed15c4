#pragma once

#include "recoverystore.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace kelvitan {

struct Score;
class EditorPanel;
class EditCommands;
class ModelPerformance;
class Prompter;
class ScoreFileCommands;

// Unsaved work survives whatever ends it: a score replaced by another file, the program
// quitting without a question, or killed. While the score has changes that no save has
// written, a copy of it is kept in the recovery folder (at most a second after a change);
// "保存されていない譜面を開く" opens the newest copy left behind as an unsaved score.
class Recovery final : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window;
        Score* score;
        EditorPanel* editor;
        QLineEdit* nametext;
        ModelPerformance* model;
        ScoreFileCommands* files;
        EditCommands* commands;
        QAction* filesaveup;
        Prompter* prompter;
        std::function<void(const QString&)> status;
    };
    // An empty folder keeps no copies; the item is there, disabled.
    Recovery(Parts parts, const QString& folder);

    // The item after the menu's own items, behind a separator.
    void addItem(QMenu* file);
    // At start-up: tells when copies of unsaved scores wait to be opened.
    void announce();
    // The copy is brought up to date now (at a clean quit, before the score is replaced).
    void flush();
    void openClick();

    QAction* item() const { return item_; }
    const RecoveryStore& store() const { return store_; }

    static const QString kWaitingMessage;

  private:
    void changed();
    void replacing();
    void opened();
    void saved(const QString& path);
    QByteArray currentFile(bool* ok) const;
    void updateItem();

    Parts p_;
    RecoveryStore store_;
    QTimer timer_;
    QAction* item_ = nullptr;
    // What the current score's file holds: no copy is needed while the score writes the
    // same. None for a recovered score, which no file holds.
    std::optional<QByteArray> written_;
    QByteArray copied_;       // what the copy holds
    bool recovered_ = false;  // the current score came from a copy
    bool recovering_ = false; // a copy is being opened
    bool opening_ = false;
    bool writeFailed_ = false;
};

} // namespace kelvitan
