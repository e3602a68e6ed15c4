#include "statusmessages.h"

#include <QHelpEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolTip>

namespace kelvitan {

StatusMessages::StatusMessages(QMainWindow& window, QStatusBar& bar)
    : QObject(&window), window_(window), bar_(bar) {
    window_.installEventFilter(this);
    bar_.installEventFilter(this);
}

bool StatusMessages::messageFits() const {
    const QString message = bar_.currentMessage();
    // The bar draws its message from 6 pixels in to 12 before its end, or up to the
    // first permanent widget still shown.
    int right = bar_.width() - 12;
    for (const QWidget* w : bar_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w->x() > 6)
            right = std::min(right, w->x() - 2);
    return bar_.fontMetrics().horizontalAdvance(message) <= right - 6;
}

bool StatusMessages::eventFilter(QObject* watched, QEvent* event) {
    // A menu item under the mouse sends its status tip, an empty one too, to the window,
    // which would show it in place of the message.
    if (watched == &window_ && event->type() == QEvent::StatusTip)
        return !bar_.currentMessage().isEmpty();
    if (watched == &bar_ && event->type() == QEvent::ToolTip) {
        const QString message = bar_.currentMessage();
        if (message.isEmpty() || messageFits()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), message, &bar_);
        }
        return true;
    }
    return false;
}

} // namespace kelvitan
