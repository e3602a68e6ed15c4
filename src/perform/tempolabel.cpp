#include "tempolabel.h"

#include "duration.h"
#include "view/twips.h"

#include <QScrollBar>

namespace kelvitan {

TempoLabel::TempoLabel(QWidget* parent, QScrollBar* hscmohanlong) : QLabel(parent) {
    setObjectName(QStringLiteral("tempolabel"));
    // In the free space right of the bar, on its line.
    setGeometry(fromTwips(8835, 5520, 900, 255));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(caption(hscmohanlong->value()));
    // valueChanged comes with every move, by code as well: start-up and an
    // opened file set the bar, and a performance reads it for every note.
    connect(hscmohanlong, &QScrollBar::valueChanged, this, [this](int v) { setText(caption(v)); });
}

QString TempoLabel::caption(int baseDuration) {
    if (baseDuration <= 0)
        return QStringLiteral("♩=—");
    return QStringLiteral("♩=") +
           QString::number(static_cast<long long>(roundHalfEven(240000.0 / baseDuration)));
}

} // namespace kelvitan
