#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "eventtime.h"

class QKeyEvent;
class QWidget;

namespace kelvitan {

// Virtual-key codes as the key layout knows them.
namespace vk {
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
} // namespace vk

// The key code of a key event, taken from the key's physical position where the
// platform reports it (so the layout plays alike on QWERTY, AZERTY, QWERTZ and
// Japanese keyboards), else from the letter or digit. 0 for every other key,
// keypad keys included.
int virtualKeyOf(const QKeyEvent& event);

// Watches the key events of one window before its focused control sees them,
// never consuming them. Each physical event is reported once.
class KeyFilter final : public QObject {
    Q_OBJECT
  public:
    explicit KeyFilter(QWidget* window, QObject* parent = nullptr);
    ~KeyFilter() override;
    // With preview off, keys count only while no control has the focus.
    void setPreview(bool on) { preview_ = on; }
    bool preview() const { return preview_; }
    // Whether releases wait for the press of an auto-repeat pair: on by
    // itself only on an X server that refused detectable auto-repeat.
    void setPairRepeats(bool on) { pairRepeats_ = on; }
    bool pairRepeats() const { return pairRepeats_; }
    // Sends a release still waiting for its pair now, so that it cannot fall
    // after a note that follows (the model performance calls this between notes).
    void flushRelease();
    // When the key of the keyDown being delivered was pressed, by its event's
    // time stamp, on the steady clock.
    std::chrono::steady_clock::time_point pressTime() const { return pressTime_; }
    // A reading of the window system's clock from elsewhere (a round trip of
    // its own), which tells how it stands to ours better than a late event.
    void observeTime(std::uint64_t stampMs, std::chrono::steady_clock::time_point received) {
        times_.observe(stampMs, received);
    }
    // The clock that receipts are read on: the performances' own.
    void setClock(std::function<std::chrono::steady_clock::time_point()> now) {
        now_ = std::move(now);
    }

  signals:
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);
    // The window no longer gets the keyboard (it was deactivated, or a menu or
    // another popup took the keys): a held key's release will go elsewhere, and
    // whatever sounds should end.
    void keyboardLost();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Where the X server does not report a held key as presses only, it
    // repeats as release + press pairs, and Qt tells them from a real release
    // only if the press has already arrived; on a busy machine it has not. So
    // there a release waits this long for its press, which shares its
    // timestamp.
    static constexpr std::chrono::milliseconds kRepeatGrace{25};
    bool pairsWithRelease(const QKeyEvent& press) const;
    // Key events of the window itself, or of a list's popup opened in it.
    bool hearsKeysOf(QObject* watched) const;
    // A popup of the window whose keys are previewed too: a list's, not a menu.
    bool isListPopup(const QWidget* popup) const;
    void loseKeyboard();

    struct HeldRelease {
        int code = 0;
        quint64 timestamp = 0;
        QTimer timer;
        bool active() const { return timer.isActive(); }
    };

    QWidget* window_;
    bool preview_ = false;
    bool pairRepeats_;
    HeldRelease held_;
    // Keys pressed and not yet released; those held when the keyboard went
    // elsewhere, whose release (if it comes back here) is no new release.
    QList<int> down_;
    QList<int> cut_;
    EventTimeMap times_;
    std::chrono::steady_clock::time_point pressTime_{};
    std::function<std::chrono::steady_clock::time_point()> now_ = [] {
        return std::chrono::steady_clock::now();
    };
};

} // namespace kelvitan
