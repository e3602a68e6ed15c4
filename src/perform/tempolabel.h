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

    // 240000 / V rounded, "♩=—" for V = 0 (no tempo to speak of).
    static QString caption(int baseDuration);
};

} // namespace kelvitan
