#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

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
    // Whether releases wait for the press of an auto-repeat pair (on by
    // itself where the platform repeats that way, X11).
    void setPairRepeats(bool on) { pairRepeats_ = on; }

  signals:
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // On X11 a held key repeats as release + press pairs, and Qt tells them
    // from a real release only if the press has already arrived; on a busy
    // machine it has not. So a release waits this long for its press, which
    // shares its timestamp; a held note never breaks and a real release is
    // heard a few milliseconds later.
    static constexpr std::chrono::milliseconds kRepeatGrace{25};
    bool pairsWithRelease(const QKeyEvent& press) const;
    void flushRelease();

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
};

} // namespace kelvitan
