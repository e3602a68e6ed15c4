#pragma once

#include <QLoggingCategory>
#include <QString>

class QWidget;

namespace kelvitan {

// Every message the user is shown also goes to this category (off unless
// QT_LOGGING_RULES turns on kelvitan.messages.info), for bug reports and for
// tests of the whole program.
Q_DECLARE_LOGGING_CATEGORY(lcMessages)

// Message boxes of the program: reports with OK, questions with Yes (default) and No.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual void report(const QString& text) = 0;
    virtual bool ask(const QString& text) = 0;
    // A report with one more button beside OK; true when the user chose it.
    // Without such a box, a plain report that nobody can answer with it.
    virtual bool reportWithButton(const QString& text, const QString& button) {
        (void)button;
        report(text);
        return false;
    }
};

// The real boxes: the program's title as caption, no icon.
class MessageBoxPrompter final : public Prompter {
  public:
    explicit MessageBoxPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    void report(const QString& text) override;
    bool ask(const QString& text) override;
    bool reportWithButton(const QString& text, const QString& button) override;

  private:
    QWidget* owner_;
};

} // namespace kelvitan
