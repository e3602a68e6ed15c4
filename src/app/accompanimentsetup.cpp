/*
 * Adds the accompaniment's menu items and connects one shared player to the model performance, the
 * practice and, where there is one, the timed run. The constructor hands out the player and builds
 * the menu. After that, toggling the option or opening a score leads to refresh(), which gives the
 * player the score's accompaniment or none and enables the practice's side to match.
 */
#include "accompanimentsetup.h"

#include "editor/editcommands.h"
#include "mainwindow.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/practiceaccompaniment.h"
#include "perform/timedrun.h"
#include "scorefilecommands.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QScrollBar>
#include <limits>

namespace kelvitan {

AccompanimentSetup::AccompanimentSetup(MainWindow& w)
    : QObject(&w), window_(w), player_(w.output()) {
    // The length is passed as a function, so the scroll bar's value is read at the time of the
    // call, not fixed here.
    practice_ = std::make_unique<PracticeAccompaniment>(
        player_, w.clock(), w.score(), [&w] { return w.model().hscmohanlong()->value(); });
    w.practice().setAccompaniment(practice_.get());
    w.model().setAccompaniment(&player_);
    if (TimedRun* timed = w.practice().timedRun())
        timed->setAccompaniment(&player_);

    QMenu* optin = w.menus().optin;
    optin->addSeparator()->setObjectName(QStringLiteral("notactionaccompaniment"));
    play_ = optin->addAction(QStringLiteral("伴奏を鳴らす"));
    play_->setObjectName(QStringLiteral("accompaniment"));
    play_->setCheckable(true);
    play_->setChecked(true);
    // Both entries start disabled; refresh() enables them once an opened score has an
    // accompaniment.
    play_->setEnabled(false);
    volumeMenu_ = optin->addMenu(QStringLiteral("伴奏の音量"));
    volumeMenu_->setObjectName(QStringLiteral("accompanimentvolume"));
    auto* group = new QActionGroup(this);
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        // Index 0 gives 20% and index 4 gives 100%.
        const int percent = int(i + 1) * 20;
        QAction* a = volumeMenu_->addAction(QStringLiteral("%1%").arg(percent));
        a->setObjectName(QStringLiteral("accompanimentvolume%1").arg(percent));
        a->setCheckable(true);
        a->setActionGroup(group);
        connect(a, &QAction::triggered, this, [this, percent] { player_.setVolume(percent); });
        volumes_[i] = a;
    }
    // setChecked() does not emit triggered, so this marks 100% without calling setVolume().
    volumes_.back()->setChecked(true);
    volumeMenu_->setEnabled(false);

    connect(play_, &QAction::toggled, this, [this] { refresh(); });
    connect(&w.files(), &ScoreFileCommands::scoreOpened, this, [this] {
        practice_->stopped(); // the old score's onsets mean nothing now
        refresh();
    });
    w.files().setStatus([&w](const QString& text) { w.showStatus(text); });
}

// The practice and the model performance, which point here, are gone before this.
AccompanimentSetup::~AccompanimentSetup() = default;

void AccompanimentSetup::refresh() {
    const Accompaniment& acc = window_.files().accompaniment();
    play_->setEnabled(!acc.empty());
    volumeMenu_->setEnabled(!acc.empty());
    // The option stays checked across a score without accompaniment, so both conditions are
    // needed.
    const bool on = play_->isChecked() && !acc.empty();
    const TimedRun* timed = window_.practice().timedRun();
    // The player is shared, so a run of any of the three counts; the timed run may be null.
    const bool running =
        window_.model().running() || window_.practice().playing || (timed && timed->running());
    player_.setAccompaniment(on ? &acc : nullptr);
    // Switched on in the middle of a run: it joins at the next start, not with a burst of
    // everything that lies before this moment.
    if (on && running)
        player_.skipTo(std::numeric_limits<long long>::max());
    practice_->setEnabled(on);
}

} // namespace kelvitan
