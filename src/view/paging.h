#pragma once

#include <QObject>

#include "busy.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kelvitan {

class GridOps;
struct Score;

// The two buttons that move the page view by 48 notes, with their captions
// "NEXT" and "BACK". The controls are children of the given parent (the
// window's client area), which owns them.
class Paging final : public QObject {
    Q_OBJECT
  public:
    Paging(QWidget* parent, GridOps& ops, Score& score, PerformanceState busy);

    // ▲: the next 48 notes, up to origin 961 whatever the note count.
    void upClick();
    // ▼: the previous 48 notes, down to origin 1.
    void downClick();

    QPushButton* cmdupfumen() const { return cmdupfumen_; }
    QPushButton* cmddownfumen() const { return cmddownfumen_; }
    QLabel* label3() const { return label3_; }
    QLabel* label5() const { return label5_; }

  private:
    bool busy() const;
    void moveTo(int origin);

    GridOps& ops_;
    Score& score_;
    PerformanceState busy_;
    QLabel* label3_;
    QPushButton* cmdupfumen_;
    QPushButton* cmddownfumen_;
    QLabel* label5_;
};

} // namespace kelvitan
