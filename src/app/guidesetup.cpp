/*
 * Builds the practice guidance of the main window and wires it up in one constructor. A single
 * guidance state, held by the options object, goes to both the practice guide and the model
 * performance; later changes of the options or the score reach the guide through signals.
 */
#include "guidesetup.h"

#include "editor/editcommands.h"
#include "mainwindow.h"
#include "perform/guideoptions.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/reviewline.h"
#include "perform/tempolabel.h"
#include "scorefilecommands.h"

#include <QStatusBar>

namespace kelvitan {

GuideSetup::GuideSetup(MainWindow& w) : QObject(&w) {
    Practice& practice = w.practice();
    PracticeGuide& guide = practice.guide();
    options_ = new GuideOptions(w.menus().optin);
    guide.setGuidance(&options_->state());
    w.model().setGuidance(&options_->state());

    tempo_ = new TempoLabel(w.centralWidget(), w.model().hscmohanlong());

    // These callbacks ask the window each time they are called, so the answer is never the state
    // at construction.
    PerformanceState busy;
    busy.modelRunning = [&w] { return w.model().running(); };
    busy.practiceRunning = [&w] { return w.practice().running(); };
    review_ = new ReviewLine(guide, w.ops(), w.score(), busy);
    w.statusbar()->addWidget(review_, 1);
    // The review is what the player looks for after a run; an import message
    // about the score before it has had its turn.
    connect(review_, &ReviewLine::reviewShown, w.statusbar(), &QStatusBar::clearMessage);

    connect(options_, &GuideOptions::changed, &guide,
            [&w, &guide] { guide.guidanceChanged(w.practice().playing, w.score().fumenno); });
    // Reads playing and the score when the signal arrives, so the guide gets their values of that
    // moment.
    const auto scoreChanged = [&w, &guide] {
        guide.scoreChanged(w.practice().playing, w.score().fumenno);
    };
    connect(&w.files(), &ScoreFileCommands::scoreOpened, &guide, scoreChanged);
    connect(&w.commands(), &EditCommands::scoreEdited, &guide, scoreChanged);
}

} // namespace kelvitan
