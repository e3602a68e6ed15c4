#pragma once

#include <QObject>

namespace kelvitan {

class GuideOptions;
class MainWindow;
class ReviewLine;
class TempoLabel;

// Puts the practice guidance into the window: the three option items, the
// tempo beside its bar, the review line in the status bar, and the events
// that clear the marks (a score opened or edited).
class GuideSetup final : public QObject {
    Q_OBJECT
  public:
    explicit GuideSetup(MainWindow& window);

    GuideOptions& options() { return *options_; }
    TempoLabel* tempo() const { return tempo_; }
    ReviewLine* review() const { return review_; }

  private:
    GuideOptions* options_;
    TempoLabel* tempo_;
    ReviewLine* review_;
};

} // namespace kelvitan
