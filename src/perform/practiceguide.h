#pragma once

#include "guidance.h"
#include "mistakes.h"

#include <QObject>
#include <QString>

namespace kelvitan {

class GridOps;

// What the practice shows beyond its played marks: the marker on the note to
// play, the wrong keys marked on their notes, and the review line once a pass
// is over. It reaches the screen only through the grid's cell marks and the
// reviewChanged signal; the practice calls it at each step.
class PracticeGuide final : public QObject {
    Q_OBJECT
  public:
    explicit PracticeGuide(GridOps& ops) : ops_(ops) {}

    // Read at each call; null (the default) is everything off.
    void setGuidance(const Guidance* guidance) { guidance_ = guidance; }
    Guidance guidance() const { return guidance_ ? *guidance_ : Guidance{}; }

    // A run starts: the last run's record and marks go, the marker stands on note 1.
    void started();
    // A wrong key fell on note n, the current note.
    void wrongKey(int n);
    // Note n is now the one to play.
    void moved(int n);
    // The pass through the score is over: the review line shows. When the run
    // goes on from note 1, the record keeps counting.
    void passEnded(bool goesOn);
    // The run stopped in the middle.
    void stopped();
    // A run over a passage: pass number pass is over and the next begins at
    // note first. The review shows the pass just ended; its marks go.
    void passRepeated(int pass, int first);
    // A run over a passage ended (by itself or stopped) in pass number pass;
    // pass 0 leaves the review without a pass count.
    void passageEnded(int pass);

    // The score changed (opened, imported, edited): its old record means nothing.
    void scoreChanged(bool running, int current);
    // An item was switched; what it turned off goes from the screen at once.
    void guidanceChanged(bool running, int current);

    const MistakeRecord& mistakes() const { return mistakes_; }
    // The line for the status bar: empty while no run has ended or marks are off.
    QString review() const;

  signals:
    void reviewChanged();

  private:
    void forget();
    void setReview(bool shown);

    GridOps& ops_;
    const Guidance* guidance_ = nullptr;
    MistakeRecord mistakes_;
    bool reviewShown_ = false;
    QString passLine_; // the review of a passage's pass; empty: the record's own line
};

} // namespace kelvitan
