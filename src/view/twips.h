#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>
#include <cmath>

namespace kelvitan {

// Controls stand at fixed positions given in twips, 15 to the logical pixel.
inline int twips(double t) {
    return static_cast<int>(std::lround(t / 15.0));
}
inline QRect fromTwips(double left, double top, double width, double height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// The Windows gothic font first, then its metric-compatible stand-in.
inline QFont gothicFont(double points, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                   QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                   QStringLiteral("Noto Sans CJK JP")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace kelvitan
