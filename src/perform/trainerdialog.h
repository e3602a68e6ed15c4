#pragma once

#include "passagerun.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QSpinBox;

namespace kelvitan {

// The small dialog of the speed trainer: start, step, goal and what counts as clean.
class TrainerDialog final : public QDialog {
    Q_OBJECT
  public:
    TrainerDialog(QWidget* parent, const TrainerSettings& now);

    TrainerSettings settings() const;
    QSpinBox* startBox() const { return start_; }
    QSpinBox* stepBox() const { return step_; }
    QSpinBox* goalBox() const { return goal_; }

    // Shows it modally; nothing when cancelled.
    static std::optional<TrainerSettings> ask(QWidget* parent, const TrainerSettings& now);

  private:
    QSpinBox* start_;
    QSpinBox* step_;
    QSpinBox* goal_;
    QCheckBox* needGood_;
};

} // namespace kelvitan
