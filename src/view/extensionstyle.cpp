/*
 * Supplies a painted double chevron for the tool bar's horizontal extension button and passes
 * requests for other icons to the base style. The icon is built anew on each such request, in the
 * button text colour of the palette that applies.
 */
#include "extensionstyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace kelvitan {

namespace {

// A "»" in the text colour, at the sizes the style offers for the button.
QIcon drawnChevrons(const QColor& colour) {
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Coordinates lie on a 16-unit grid: the first chevron spans x 4 to 7.5, which becomes 8
        // to 15 at size 32.
        const qreal s = size / 16.0;
        for (const qreal x : {4.0, 8.5}) {
            QPainterPath chevron;
            chevron.moveTo(x * s, 4 * s);
            chevron.lineTo((x + 3.5) * s, 8 * s);
            chevron.lineTo(x * s, 12 * s);
            p.drawPath(chevron);
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon DrawnExtensionStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                        const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The widget may be null, in which case the style's standard palette gives the colour.
    const QPalette palette = widget ? widget->palette() : standardPalette();
    return drawnChevrons(palette.color(QPalette::ButtonText));
}

} // namespace kelvitan
