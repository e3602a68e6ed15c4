/*
 * Keeps one passage and one set of trainer settings in step with the score, the grid tint, the
 * menu and the store. A passage from a click, an edit or the store is cut to the score by
 * choosePassage, then show() tints it and announces it; clicks and edits also write it back. A
 * starting run gets its own copy through plan(), so later changes here do not reach it. The static
 * functions place page, ring cursor and fumenno.
 */
#include "passagecontrol.h"

#include "score/fumendata.h"
#include "trainerdialog.h"
#include "view/gridmath.h"
#include "view/gridops.h"

#include <QAction>
#include <QMenu>

namespace kelvitan {

// The menu becomes the QObject parent and so deletes this object; ops and score are held by
// reference and must stay alive as long as it is used.
PassageControl::PassageControl(QMenu* optin, GridOps& ops, Score& score, PerformanceState busy,
                               std::unique_ptr<PassageStore> store, std::function<QString()> title,
                               QWidget* dialogParent)
    : QObject(optin), askTrainer(&TrainerDialog::ask), ops_(ops), score_(score),
      busy_(std::move(busy)), store_(std::move(store)), title_(std::move(title)),
      dialogParent_(dialogParent) {
    kaijo_ = item(optin, "kukankaijo", QStringLiteral("区間を解除"), false);
    repeat_ = item(optin, "kukanrepeat", QStringLiteral("区間をくり返す"), true);
    restart_ = item(optin, "kukanretry", QStringLiteral("間違えたら区間の最初から"), true);
    speedup_ = item(optin, "speedup", QStringLiteral("だんだん速く"), true);
    speedupSettings_ = item(optin, "speedupsettings", QStringLiteral("だんだん速くの設定…"), false);
    kaijo_->setEnabled(false);
    connect(kaijo_, &QAction::triggered, this, [this] { setPassage(std::nullopt); });
    connect(speedupSettings_, &QAction::triggered, this, [this] {
        // A dialog that returns nothing leaves the settings and the store untouched.
        if (const auto chosen = askTrainer(dialogParent_, trainer_))
            setTrainer(*chosen);
    });
}

QAction* PassageControl::item(QMenu* menu, const char* name, const QString& caption,
                              bool checkable) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

// Either callback may be unset; calling an empty std::function would throw, so each is tested
// first.
bool PassageControl::busy() const {
    return (busy_.modelRunning && busy_.modelRunning()) ||
           (busy_.practiceRunning && busy_.practiceRunning());
}

void PassageControl::show() {
    ops_.markpassage(passage_ ? passage_->first : 0, passage_ ? passage_->last : 0);
    kaijo_->setEnabled(passage_.has_value());
    emit passageChanged();
}

// The INI store takes its key from the notes as they are now, so after an edit the memory goes
// under a new key.
void PassageControl::remember() const {
    if (store_)
        store_->save(score_, title_ ? title_() : QString(), {passage_, trainer_});
}

void PassageControl::setPassage(std::optional<Passage> p) {
    // A run reads its passage when it starts; changing it under the run would
    // leave the ring and the passes at odds.
    if (busy())
        return;
    // Ends may come reversed or too far: 20-5 in a score of 12 notes becomes 5-12. When nothing is
    // left, the current passage is cleared.
    if (p)
        p = choosePassage(p->first, p->last, score_.onpusu);
    passage_ = p;
    show();
    remember();
}

void PassageControl::shiftClicked(int row, int col, int selected) {
    if (busy() || !validCell(row, col))
        return;
    const int clicked = pageIndex(score_.fumenno, row, col);
    // A click that yields no passage keeps the current one; handing the empty result on would
    // clear it.
    if (const auto p = choosePassage(selected, clicked, score_.onpusu))
        setPassage(p);
}

void PassageControl::edited(EditKind kind, int n) {
    if (!passage_)
        return;
    // Call this after the score has changed, as onpusu must be the new count. With 5-20 in a score
    // of 20, a delete at 21 passes the first step unchanged and the second cuts it to 5-19.
    passage_ = passageAfterEdit(*passage_, kind, n);
    // Deleting past the end empties the last note: the passage cannot keep it.
    if (passage_)
        passage_ = choosePassage(passage_->first, passage_->last, score_.onpusu);
    show();
    remember();
}

void PassageControl::scoreOpened() {
    const PassageMemory kept =
        store_ ? store_->load(score_, title_ ? title_() : QString()) : PassageMemory{};
    // A store keyed by title can return a passage longer than this score, so it is cut here too.
    passage_ = kept.passage ? choosePassage(kept.passage->first, kept.passage->last, score_.onpusu)
                            : std::nullopt;
    trainer_ = kept.trainer;
    show();
}

void PassageControl::setTrainer(const TrainerSettings& t) {
    // Bounding comes before saving so memory and store agree: start 120 with goal 100 is kept with
    // goal 120.
    trainer_ = t.bounded();
    remember();
}

PassageOptions PassageControl::options() const {
    PassageOptions o;
    o.repeat = repeat_->isChecked();
    o.restartOnMistake = restart_->isChecked();
    o.trainer = speedup_->isChecked();
    o.settings = trainer_;
    return o;
}

std::optional<PassageRun> PassageControl::plan(bool alsoRepeat) const {
    PassageOptions o = options();
    // Read before alsoRepeat is merged in, so the caller's wish alone never starts a run over the
    // whole score. A set passage gives a run even with no item checked, for a single pass.
    const bool asked = o.repeats() || o.restartOnMistake;
    o.repeat = o.repeat || alsoRepeat;
    if (passage_)
        return PassageRun(*passage_, o);
    if (!asked || score_.onpusu < 1)
        return std::nullopt;
    return PassageRun(Passage{1, std::min(score_.onpusu, kMaxNotes)}, o);
}

QString PassageControl::statusText() const {
    if (!passage_)
        return {};
    return QStringLiteral("区間: %1〜%2（%3音符）")
        .arg(passage_->first)
        .arg(passage_->last)
        .arg(passage_->count());
}

// The cursor fields are written after resetcursor, which would otherwise undo them. The row is set
// before passring and again after it, so the cursor ends on the cell of first in either case.
void PassageControl::startRing(GridOps& ops, Score& score, int first) {
    const RingStart r = ringStart(first);
    ops.showpage(r.origin);
    ops.resetcursor();
    ops.cursor().fillrow = r.fillrow;
    ops.cursor().currow = r.row;
    // The notes before first on its row count as played: the row after it is
    // filled as if the ring had passed the row's first note.
    if (r.refillAhead)
        ops.passring(r.rowStart);
    ops.cursor().currow = r.row;
    ops.cursor().curcol = r.col;
    score.fumenno = first;
}

void PassageControl::showPageOf(GridOps& ops, Score& score, int n) {
    const int origin = ringStart(n).origin;
    ops.showpage(origin);
    ops.resetcursor();
    // The page's first note becomes current, not n.
    score.fumenno = origin;
}

} // namespace kelvitan
