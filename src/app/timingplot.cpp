/*
 * Charts how far each note of a timed run fell from its due time, in a window of its own. Each
 * call of show() builds a complete new chart from the tally, swaps it into the one lasting view
 * and deletes the chart it replaces, so nothing carries over between runs. points() reads the dots
 * back from the chart now in the view, finding them by the series names that show() gave them.
 */
#include "timingplot.h"

#include "view/notegrid.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace kelvitan {

namespace {
// These serve both as legend text and as the names points() looks up, so a caller must pass the
// same wording.
const QString kPerfect = QStringLiteral("ぴったり");
const QString kGood = QStringLiteral("よい");
const QString kClose = QStringLiteral("おしい");
const QString kMissed = QStringLiteral("逃した音");
} // namespace

// Qt::Window gives it a frame of its own although it has a parent, which still owns it. The empty
// chart put in here means show() has an old chart to replace from the first call on.
TimingPlot::TimingPlot(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("timingplot"));
    setWindowTitle(QStringLiteral("タイミングのグラフ"));
    view_ = new QChartView(new QChart, this);
    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(720, 420);
}

// The shaded bands are area series, not QXYSeries, so asking for one by name gives an empty list,
// as an unknown name does.
QList<QPointF> TimingPlot::points(const QString& series) const {
    for (QAbstractSeries* s : view_->chart()->series())
        if (s->name() == series)
            if (auto* xy = qobject_cast<QXYSeries*>(s))
                return xy->points();
    return {};
}

void TimingPlot::show(const timing::Tally& tally) {
    auto* chart = new QChart;
    int first = 1, last = 1;
    if (!tally.notes.empty()) {
        const auto [lo, hi] =
            std::minmax_element(tally.notes.begin(), tally.notes.end(),
                                [](const timing::NoteTiming& a, const timing::NoteTiming& b) {
                                    // Compares by index, so the notes may come in any order.
                                    return a.index < b.index;
                                });
        first = lo->index;
        last = hi->index;
    }
    // Half a place of margin keeps the end dots off the frame and the range wider than zero: a
    // single note at 7 gives 6.5 to 7.5, an empty tally 0.5 to 1.5.
    const double left = first - 0.5, right = last + 0.5;

    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("音符の位置"));
    x->setRange(left, right);
    x->setLabelFormat(QStringLiteral("%d"));
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("ずれ (ms)　上が遅れ、下が早め"));
    y->setRange(-kRangeMs, kRangeMs);
    // Seven ticks over -150 to 150 fall 50 ms apart, with one on zero.
    y->setTickCount(7);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // Widest band first, so the narrower ones lie on top of it.
    const struct {
        double ms;
        QColor colour;
    } bands[] = {{120.0, QColor(255, 140, 0, 40)},
                 {60.0, QColor(150, 200, 0, 50)},
                 {30.0, QColor(0, 170, 0, 60)}};
    for (const auto& b : bands) {
        // The edge lines are children of the chart and not series of it, so they are deleted with
        // it.
        auto* upper = new QLineSeries(chart);
        auto* lower = new QLineSeries(chart);
        upper->append({{left, b.ms}, {right, b.ms}});
        lower->append({{left, -b.ms}, {right, -b.ms}});
        auto* band = new QAreaSeries(upper, lower);
        band->setName(QStringLiteral("±%1 ms").arg(b.ms, 0, 'f', 0));
        band->setColor(b.colour);
        band->setBorderColor(Qt::transparent);
        // The series must be in the chart before its axes can be attached.
        chart->addSeries(band);
        band->attachAxis(x);
        band->attachAxis(y);
    }

    // Adds one series per grade, since a series has one colour. A grade without notes still gets
    // its empty series.
    const auto dots = [&](const QString& name, const QColor& colour, timing::Grade grade) {
        auto* s = new QScatterSeries;
        s->setName(name);
        s->setColor(colour);
        s->setBorderColor(colour.darker(130));
        s->setMarkerSize(8);
        for (const timing::NoteTiming& n : tally.notes) {
            if (n.grade != grade)
                continue;
            // An offset counts 1000 to the millisecond: 45000 is drawn at 45, and -210000 is
            // clamped to -150, on the lower edge. For a missed note the offset is not read.
            const double ms = grade == timing::Grade::Missed
                                  ? kMissedMs
                                  : static_cast<double>(n.offset.count()) / 1000.0;
            s->append(n.index, std::clamp(ms, -kRangeMs, kRangeMs));
        }
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    };
    dots(kPerfect, NoteGrid::kTickPerfect, timing::Grade::Perfect);
    dots(kGood, NoteGrid::kTickGood, timing::Grade::Good);
    dots(kClose, NoteGrid::kTickClose, timing::Grade::Close);
    dots(kMissed, NoteGrid::kWrongBlue, timing::Grade::Missed);

    // setChart() gives the replaced chart back to the caller, so it is fetched before the swap and
    // deleted after it.
    QChart* old = view_->chart();
    view_->setChart(chart);
    delete old;
    QWidget::show();
    raise();
}

} // namespace kelvitan
