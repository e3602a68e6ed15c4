#pragma once

#include <QProxyStyle>

namespace kelvitan {

// The application's own style, with one change: the arrow of the menu bar's
// extension button is drawn, not read from an image file. Qt checks the
// format of that file against every image plug-in installed, loading each of
// them and the libraries they need (about 10 ms of the start-up); the window,
// whose size is fixed, never shows the button anyway.
class DrawnExtensionStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace kelvitan
