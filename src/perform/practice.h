#pragma once

#include <QChar>
#include <QObject>
#include <QString>

#include "practiceguide.h"

class QAction;
class QPushButton;
class QWidget;

namespace kelvitan {

class GridOps;
class Prompter;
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

    // The caption says whether a practice performance runs; paging and the
    // editor ask this.
    bool running() const;
    // Whether one of the released key's pitch characters is note fumenno's pitch code.
    bool iscorrect(QChar upper, QChar lower) const;
    // One key release while playing; correct is iscorrect's answer (true for Esc).
    void step(bool correct);
    // The click on cmdstart: start, or stop when running.
    void startClick();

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

    GridOps& ops_;
    Score& score_;
    Prompter& prompter_;
    PracticeOptions options_;
    QPushButton* cmdstart_;
    PracticeGuide guide_;
};

} // namespace kelvitan
