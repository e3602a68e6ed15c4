/*
 * Asks for the speed trainer's settings in a modal dialog. ask() builds the dialog from the
 * present settings, runs it and reads the boxes back if it was accepted. Values pass through
 * bounded() both on the way in and on the way out.
 */
#include "trainerdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace kelvitan {

namespace {
QSpinBox* percentBox(QWidget* parent, const char* name, int min, int max, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The range goes before the value: a new spin box ends at 99 and would cut a value of 100
    // down.
    box->setRange(min, max);
    box->setValue(value);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}
} // namespace

TrainerDialog::TrainerDialog(QWidget* parent, const TrainerSettings& now) : QDialog(parent) {
    setObjectName(QStringLiteral("trainerdialog"));
    setWindowTitle(QStringLiteral("だんだん速く"));
    const TrainerSettings s = now.bounded();
    start_ = percentBox(this, "trainerstart", TrainerSettings::kMinPercent,
                        TrainerSettings::kMaxPercent, s.start);
    // From 1, since a step of 0 would never change the speed.
    step_ = percentBox(this, "trainerstep", 1, TrainerSettings::kMaxStep, s.step);
    goal_ = percentBox(this, "trainergoal", TrainerSettings::kMinPercent,
                       TrainerSettings::kMaxPercent, s.goal);
    needGood_ =
        new QCheckBox(QStringLiteral("テンポに合わせて弾くときは「よい」より悪い音符もなし"), this);
    needGood_->setObjectName(QStringLiteral("trainerneedgood"));
    needGood_->setChecked(s.needGood);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("最初の速さ"), start_);
    form->addRow(QStringLiteral("上げ下げの幅"), step_);
    form->addRow(QStringLiteral("目標の速さ"), goal_);
    form->addRow(new QLabel(QStringLiteral("間違えた音符がなければ次の回は速くなります。"), this));
    form->addRow(needGood_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // The goal cannot lie below the start: the trainer would have nowhere to go.
    connect(start_, &QSpinBox::valueChanged, goal_, [this](int v) { goal_->setMinimum(v); });
    // The signal only reports later changes, so the first minimum is set by hand. Raising the
    // minimum lifts a lower goal with it: start 80 turns a goal of 70 into 80. Lowering the start
    // again does not bring the old goal back.
    goal_->setMinimum(start_->value());
}

TrainerSettings TrainerDialog::settings() const {
    TrainerSettings s;
    s.start = start_->value();
    s.step = step_->value();
    s.goal = goal_->value();
    s.needGood = needGood_->isChecked();
    return s.bounded();
}

// Cancelling gives nullopt, which the caller can tell from settings accepted unchanged.
std::optional<TrainerSettings> TrainerDialog::ask(QWidget* parent, const TrainerSettings& now) {
    TrainerDialog d(parent, now);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.settings();
}

} // namespace kelvitan
