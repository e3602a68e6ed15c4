#pragma once

#include <QChar>
#include <QObject>
#include <QString>

#include "passagerun.h"
#include "practiceguide.h"

#include <optional>

class QAction;
class QPushButton;
class QWidget;

namespace kelvitan {

class GridOps;
class PracticeAccompaniment;
class PassageControl;
class Prompter;
class TimedRun;
struct Score;

// The option items of the menu "Option", created by the menu bar. They must be
// checkable and in no exclusive group: the pairs are kept here.
struct PracticeOptions {
    QAction* OKclick = nullptr;
    QAction* oneclick = nullptr;
    QAction* atlaststop = nullptr;
    QAction* atlastrestart = nullptr;
    QAction* saiten = nullptr;
};

// The practice performance: the start button, the option items and the step
// that each key release takes while it runs.
class Practice final : public QObject {
    Q_OBJECT
  public:
    // Creates cmdstart as a child of parent, disabled, and gives the option
    // items their start-up check marks.
    Practice(QWidget* parent, GridOps& ops, Score& score, Prompter& prompter,
             PracticeOptions options);

    QPushButton* cmdstart() const { return cmdstart_; }
    // The marker, the wrong-note marks and the review; off until given its items.
    PracticeGuide& guide() { return guide_; }
    // The accompaniment that follows the steps; null is none.
    void setAccompaniment(PracticeAccompaniment* a) { accompaniment_ = a; }

    // The caption says whether a practice performance runs; paging and the
    // editor ask this.
    bool running() const;
    // Whether one of the released key's pitch characters is note fumenno's pitch code.
    bool iscorrect(QChar upper, QChar lower) const;
    // One key release while playing; correct is iscorrect's answer (true for Esc).
    void step(bool correct);
    // A key went down while playing: the accompaniment takes the note's onset from it,
    // when the step at its release will move on (the right key, or any key in the mode
    // that moves with every key).
    void keyPressed(QChar upper, QChar lower);
    // The click on cmdstart: start, or stop when running.
    void startClick();
    // The run in time, which "演奏開始" starts instead when its item is checked.
    void setTimedRun(TimedRun* run);
    TimedRun* timedRun() const { return timed_; }

    // Runs over a passage and its repeats; null (the default) is none.
    void setPassage(PassageControl* passage) { passage_ = passage; }
    // The run over a passage in progress, if any.
    const std::optional<PassageRun>& passageRun() const { return run_; }
    // Esc ends a run that would repeat for ever, instead of passing a note.
    bool endsOnEsc() const { return playing && run_ && run_->options().repeats(); }
    // While passOver is emitted in a run over a passage: whether another pass follows.
    bool passageGoesOn() const { return run_ && passAgain_; }

    // The two lines of the grade; with no notes there is no rate, only the counts.
    static QString gradeMessage(int seikaisu, int onpusu);

    bool playing = false;
    int seikaisu = 0;

  signals:
    // For the practice record: a run began; note n was passed (wrong says whether
    // a wrong key fell on it first); a pass ended, at the last note or stopped.
    void runStarted();
    void notePassed(int n);
    void wrongNote(int n);
    void passOver(bool reachedEnd);

  private:
    void connectOptions();
    // Grading on, with the options it implies.
    void checkSaitenDefaults();
    static bool isChecked(const QAction* a);
    static void setChecked(QAction* a, bool on);
    // Marks the current note played and moves past it, and past one rest after it
    // when that rest is at most `restsUpTo` (a rest passed over counts as right
    // when grading); returns the note played.
    int passNote(bool saiten, int restsUpTo);
    // The start, step and ends of a run over a passage.
    bool startPassage();
    void stopClickedInPassage();
    void stopPassage();
    void passageStep(bool correct);
    void passageOver();
    void beginPass(int ended);
    void endPassage(bool goal);

    GridOps& ops_;
    Score& score_;
    Prompter& prompter_;
    PracticeOptions options_;
    QPushButton* cmdstart_;
    PracticeGuide guide_;
    PracticeAccompaniment* accompaniment_ = nullptr;
    TimedRun* timed_ = nullptr;
    PassageControl* passage_ = nullptr;
    std::optional<PassageRun> run_;
    bool passAgain_ = false;
};

} // namespace kelvitan
