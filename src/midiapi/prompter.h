#pragma once

#include <QString>

class QWidget;

namespace kelvitan {

// Message boxes of the program: reports with OK, questions with Yes (default) and No.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual void report(const QString& text) = 0;
    virtual bool ask(const QString& text) = 0;
};

// The real boxes: the program's title as caption, no icon.
class MessageBoxPrompter final : public Prompter {
  public:
    explicit MessageBoxPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    void report(const QString& text) override;
    bool ask(const QString& text) override;

  private:
    QWidget* owner_;
};

} // namespace kelvitan
