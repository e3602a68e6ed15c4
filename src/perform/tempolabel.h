#pragma once

#include <QLabel>
#include <QString>

class QScrollBar;
class QWidget;

namespace kelvitan {

// "♩=N" beside the tempo scroll bar: N quarter notes a minute for the whole-
// note duration V the bar gives, following the bar as it moves.
class TempoLabel final : public QLabel {
    Q_OBJECT
  public:
    TempoLabel(QWidget* parent, QScrollBar* hscmohanlong);

    // 240000 / V rounded, "♩=—" for V = 0 (no tempo to speak of). With a
    // percentage (the speed trainer's), the tempo in use and the percentage:
    // "♩=84（70%）"; 0 is none.
    static QString caption(int baseDuration, int percent = 0);

    // The speed trainer plays at this share of the bar's tempo; 0 is none.
    void setPercent(int percent);

  private:
    void refresh();

    QScrollBar* bar_;
    int percent_ = 0;
};

} // namespace kelvitan
