#pragma once

#include <QObject>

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

  signals:
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    bool preview_ = false;
};

} // namespace kelvitan
