#pragma once

#include "perform/timing.h"

#include <QWidget>

class QChartView;

namespace kelvitan {

// Each note's offset against its place in the score, dots coloured by grade,
// the ±30, ±60 and ±120 ms bands shaded and the missed notes on the top edge:
// a drift or a hurried passage shows at a glance.
class TimingPlot final : public QWidget {
    Q_OBJECT
  public:
    explicit TimingPlot(QWidget* parent = nullptr);
    void show(const timing::Tally& tally);

    // Where a missed note is drawn: just past the widest window.
    static constexpr double kMissedMs = 135.0;
    static constexpr double kRangeMs = 150.0;
    // The points drawn, by series name; for tests.
    QList<QPointF> points(const QString& series) const;

  private:
    QChartView* view_;
};

} // namespace kelvitan
