#pragma once

#include <QLabel>

#include "view/busy.h"

namespace kelvitan {

class GridOps;
class PracticeGuide;
struct Score;

// The review of the last practice run in the status bar, "間違えた音符: …".
// A click on it pages to the first note with a mistake, in page view only.
// It is a normal widget of the bar: a message shown there hides it until the
// message is cleared, and a new review clears any message.
class ReviewLine final : public QLabel {
    Q_OBJECT
  public:
    ReviewLine(PracticeGuide& guide, GridOps& ops, Score& score, PerformanceState busy,
               QWidget* parent = nullptr);

    // Page view at the page that holds the first marked note.
    void pageToFirst();

  signals:
    // A new review is there to read: the bar shows it instead of a message.
    void reviewShown();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void refresh();

    PracticeGuide& guide_;
    GridOps& ops_;
    Score& score_;
    PerformanceState busy_;
};

} // namespace kelvitan
