#include "tempolabel.h"

#include "duration.h"
#include "view/twips.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

namespace kelvitan {

TempoLabel::TempoLabel(QWidget* parent, QScrollBar* hscmohanlong)
    : QLabel(parent), bar_(hscmohanlong) {
    setObjectName(QStringLiteral("tempolabel"));
    // In the free space right of the bar, on its line.
    setGeometry(fromTwips(8835, 5520, 900, 255));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    refresh();
    // valueChanged comes with every move, by code as well: start-up and an
    // opened file set the bar, and a performance reads it for every note.
    connect(hscmohanlong, &QScrollBar::valueChanged, this, [this] { refresh(); });
}

void TempoLabel::setPercent(int percent) {
    percent_ = std::max(percent, 0);
    refresh();
}

void TempoLabel::refresh() {
    const QString text = caption(bar_->value(), percent_);
    // The space right of the bar is narrow: a long caption gets a smaller font
    // rather than losing its end.
    QFont f = parentWidget() ? parentWidget()->font() : font();
    for (double pt = f.pointSizeF(); pt > 5.0; pt -= 0.5) {
        f.setPointSizeF(pt);
        if (QFontMetrics(f).horizontalAdvance(text) <= width())
            break;
    }
    setFont(f);
    setText(text);
}

QString TempoLabel::caption(int baseDuration, int percent) {
    const QString share = percent > 0 ? QStringLiteral("（%1%）").arg(percent) : QString();
    if (baseDuration <= 0)
        return QStringLiteral("♩=—") + share;
    const double tempo = 240000.0 / baseDuration * (percent > 0 ? percent / 100.0 : 1.0);
    return QStringLiteral("♩=") + QString::number(static_cast<long long>(roundHalfEven(tempo))) +
           share;
}

} // namespace kelvitan
