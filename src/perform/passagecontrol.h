#pragma once

#include "passage.h"
#include "passagerun.h"
#include "passagestore.h"
#include "view/busy.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace kelvitan {

class GridOps;
struct Score;

// The passage to drill and the options of a run over it: the items of the
// menu "Option" (after the guiding ones), the tint on the grid, the status
// text, and what is kept for the song. The performances ask plan() when they
// start; with no passage and none of the items checked they run as before.
class PassageControl final : public QObject {
    Q_OBJECT
  public:
    // title gives the score's title, which some stores key the song by.
    PassageControl(QMenu* optin, GridOps& ops, Score& score, PerformanceState busy,
                   std::unique_ptr<PassageStore> store, std::function<QString()> title,
                   QWidget* dialogParent);

    const std::optional<Passage>& passage() const { return passage_; }
    // Sets or takes away the passage (page view only); the song keeps it.
    void setPassage(std::optional<Passage> p);
    // A Shift+click on a note cell of the page view; selected is the note the
    // editor selected last (0: none).
    void shiftClicked(int row, int col, int selected);
    // An edit command changed the score at note n.
    void edited(EditKind kind, int n);
    // A score was opened or imported: its passage and trainer, if kept, come back.
    void scoreOpened();

    PassageOptions options() const;
    const TrainerSettings& trainer() const { return trainer_; }
    void setTrainer(const TrainerSettings& t);
    // A run starting now: over the passage, or over the whole score when an
    // item asks for passes without one; nothing when neither. alsoRepeat makes
    // it repeat as if "区間をくり返す" were checked.
    std::optional<PassageRun> plan(bool alsoRepeat = false) const;

    // The tempo a run plays at, for the tempo label; 0 when no trainer runs.
    void showTempo(int percent) { emit tempoPercentChanged(percent); }
    // "区間: 5〜20（16音符）", empty without a passage.
    QString statusText() const;

    QAction* kaijo() const { return kaijo_; }
    QAction* repeat() const { return repeat_; }
    QAction* restart() const { return restart_; }
    QAction* speedup() const { return speedup_; }
    QAction* speedupSettings() const { return speedupSettings_; }

    // The dialog of the trainer's settings; tests answer it themselves.
    std::function<std::optional<TrainerSettings>(QWidget*, const TrainerSettings&)> askTrainer;

    // Where a run over notes from first starts: its page, the ring cursor, fumenno.
    static void startRing(GridOps& ops, Score& score, int first);
    // Page view again at the page that holds note n.
    static void showPageOf(GridOps& ops, Score& score, int n);

    static inline const QString kGoalReached = QStringLiteral("目標の速さで弾けました。");

  signals:
    void passageChanged();
    void tempoPercentChanged(int percent);

  private:
    QAction* item(QMenu* menu, const char* name, const QString& caption, bool checkable);
    bool busy() const;
    void remember() const;
    void show();

    GridOps& ops_;
    Score& score_;
    PerformanceState busy_;
    std::unique_ptr<PassageStore> store_;
    std::function<QString()> title_;
    QWidget* dialogParent_;
    std::optional<Passage> passage_;
    TrainerSettings trainer_;
    QAction* kaijo_;
    QAction* repeat_;
    QAction* restart_;
    QAction* speedup_;
    QAction* speedupSettings_;
};

} // namespace kelvitan
