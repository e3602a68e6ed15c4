#include "keyfilter.h"

#include "x11autorepeat.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <array>
#include <utility>

namespace kelvitan {

namespace {

struct ScanKey {
    quint32 scan;
    int vk;
};

// X11 and Wayland report evdev codes plus 8.
constexpr std::array<ScanKey, 38> kXkbScan{{
    {10, '1'}, {11, '2'},       {12, '3'},       {13, '4'}, {14, '5'}, {15, '6'}, {16, '7'},
    {17, '8'}, {18, '9'},       {19, '0'},       {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'},
    {28, 'T'}, {29, 'Y'},       {30, 'U'},       {31, 'I'}, {32, 'O'}, {33, 'P'}, {38, 'A'},
    {39, 'S'}, {40, 'D'},       {41, 'F'},       {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'},
    {46, 'L'}, {52, 'Z'},       {53, 'X'},       {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'},
    {58, 'M'}, {65, vk::Space}, {9, vk::Escape},
}};

// Windows reports set-1 scan codes.
constexpr std::array<ScanKey, 38> kWinScan{{
    {0x02, '1'},       {0x03, '2'},        {0x04, '3'}, {0x05, '4'}, {0x06, '5'}, {0x07, '6'},
    {0x08, '7'},       {0x09, '8'},        {0x0A, '9'}, {0x0B, '0'}, {0x10, 'Q'}, {0x11, 'W'},
    {0x12, 'E'},       {0x13, 'R'},        {0x14, 'T'}, {0x15, 'Y'}, {0x16, 'U'}, {0x17, 'I'},
    {0x18, 'O'},       {0x19, 'P'},        {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'},
    {0x22, 'G'},       {0x23, 'H'},        {0x24, 'J'}, {0x25, 'K'}, {0x26, 'L'}, {0x2C, 'Z'},
    {0x2D, 'X'},       {0x2E, 'C'},        {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'}, {0x32, 'M'},
    {0x39, vk::Space}, {0x01, vk::Escape},
}};

template <std::size_t N> int lookup(const std::array<ScanKey, N>& table, quint32 scan) {
    for (const auto& k : table)
        if (k.scan == scan)
            return k.vk;
    return 0;
}

int fromQtKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // Qt's codes for these are their ASCII upper-case characters
    if (key == Qt::Key_Space)
        return vk::Space;
    if (key == Qt::Key_Escape)
        return vk::Escape;
    return 0;
}

} // namespace

int virtualKeyOf(const QKeyEvent& event) {
    if (event.modifiers() & Qt::KeypadModifier)
        return 0;
    const quint32 scan = event.nativeScanCode();
    if (scan != 0) {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
            return lookup(kXkbScan, scan);
        if (platform == QLatin1String("windows"))
            return lookup(kWinScan, scan & 0xFF);
    }
    return fromQtKey(event.key());
}

KeyFilter::KeyFilter(QWidget* window, QObject* parent)
    : QObject(parent), window_(window),
      pairRepeats_(QGuiApplication::platformName() == QLatin1String("xcb") &&
                   !requestDetectableAutoRepeat()) {
    held_.timer.setSingleShot(true);
    held_.timer.setInterval(kRepeatGrace);
    connect(&held_.timer, &QTimer::timeout, this, [this] { emit keyUp(held_.code); });
    qApp->installEventFilter(this);
}

KeyFilter::~KeyFilter() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyFilter::isListPopup(const QWidget* popup) const {
    // A menu takes the keyboard for its own items; a list's popup is still
    // part of the window's controls.
    if (qobject_cast<const QMenu*>(popup))
        return false;
    for (const QWidget* w = popup->parentWidget(); w; w = w->parentWidget())
        if (w == window_)
            return true;
    return false;
}

bool KeyFilter::hearsKeysOf(QObject* watched) const {
    // A key event reaches the window first and then each widget it is passed
    // to; taking it only at the window sees it once, and never while another
    // window (a dialog, a menu) has the keyboard. An open list grabs the
    // keyboard for its own popup window, which is heard as the window itself.
    if (watched == window_->windowHandle())
        return true;
    const QWidget* popup = QApplication::activePopupWidget();
    return popup && watched == popup->windowHandle() && isListPopup(popup);
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::WindowDeactivate && watched == window_) {
        loseKeyboard();
        return false;
    }
    if (type == QEvent::Show && watched->isWidgetType()) {
        const auto* w = static_cast<const QWidget*>(watched);
        if (w->windowType() == Qt::Popup && !isListPopup(w))
            loseKeyboard();
        return false;
    }
    const bool input = type == QEvent::KeyPress || type == QEvent::KeyRelease ||
                       type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove;
    // Every input event of the window system tells how its clock stands to ours.
    if (input && event->spontaneous())
        times_.observe(static_cast<const QInputEvent*>(event)->timestamp(), now_());
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    if (!hearsKeysOf(watched))
        return false;
    if (!preview_) {
        // Without preview the window hears keys only while no control has the
        // keyboard; the window's own client area is no control.
        QWidget* focus = QApplication::focusWidget();
        const auto* main = qobject_cast<QMainWindow*>(window_);
        if (focus && focus != window_ && (!main || focus != main->centralWidget()))
            return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const int code = virtualKeyOf(*key);
    if (code == 0)
        return false;
    if (type == QEvent::KeyPress) {
        pressTime_ = times_.map(key->timestamp(), now_());
        if (!down_.contains(code))
            down_.append(code);
        cut_.removeAll(code);
        if (held_.active() && held_.code == code && pairsWithRelease(*key)) {
            // The release just before was the first half of an auto-repeat.
            held_.timer.stop();
            emit keyDown(code);
            return false;
        }
        flushRelease();
        emit keyDown(code);
    } else if (!key->isAutoRepeat()) {
        // An auto-repeated release is half of a repeat, not the key let go.
        down_.removeAll(code);
        if (cut_.removeAll(code) > 0)
            return false; // its note already ended when the keyboard went away
        flushRelease();
        // Esc plays nothing, and its release must stop a model performance in
        // the very pass that delivers it: it is never held back.
        if (code != vk::Escape && pairRepeats_) {
            held_.code = code;
            held_.timestamp = key->timestamp();
            held_.timer.start();
        } else {
            emit keyUp(code);
        }
    }
    return false;
}

void KeyFilter::loseKeyboard() {
    // A release already in hand is a real one and counts as such.
    flushRelease();
    if (!down_.isEmpty()) {
        cut_ = down_;
        down_.clear();
    }
    // Said even with no computer key down: a MIDI keyboard's held note ends too,
    // as a dialog that takes the keyboard drops its release as well.
    emit keyboardLost();
}

bool KeyFilter::pairsWithRelease(const QKeyEvent& press) const {
    // The X server stamps both halves of a repeat with the same time.
    const auto t = press.timestamp();
    return held_.timestamp != 0 && t >= held_.timestamp && t - held_.timestamp <= 1;
}

void KeyFilter::flushRelease() {
    if (!held_.active())
        return;
    held_.timer.stop();
    emit keyUp(held_.code);
}

} // namespace kelvitan
