/*
 * Builds the passage control, chooses where its passages are stored and ties it to the main
 * window. The practice and the model performance each get a pointer to the same control. After
 * construction the signals do the work: grid clicks, opened scores and edits flow into the
 * control, and its status text and tempo percentage flow back out to the window.
 */
#include "passagesetup.h"

#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "guidesetup.h"
#include "mainwindow.h"
#include "perform/modelperformance.h"
#include "perform/passagecontrol.h"
#include "perform/practice.h"
#include "perform/tempolabel.h"
#include "recordpassagestore.h"
#include "scorefilecommands.h"
#include "view/notegrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

namespace kelvitan {

PassageSetup::PassageSetup(MainWindow& w, const QString& settingsPath, const QString& recordPath)
    : QObject(&w) {
    // These are callbacks and not values, so each query gets the state of that moment.
    PerformanceState busy;
    busy.modelRunning = [&w] { return w.model().running(); };
    busy.practiceRunning = [&w] { return w.practice().running(); };
    std::unique_ptr<PassageStore> store;
    if (recordPath.isEmpty())
        store = std::make_unique<IniPassageStore>(settingsPath);
    else
        store = std::make_unique<RecordPassageStore>(recordPath, settingsPath);
    // The name is also read through a callback, so a title typed later is the one used.
    control_ = new PassageControl(
        w.menus().optin, w.ops(), w.score(), busy, std::move(store),
        [&w] { return w.nametext()->text(); }, &w);
    w.practice().setPassage(control_);
    w.model().setPassage(control_);

    status_ = new QLabel(w.statusbar());
    status_->setObjectName(QStringLiteral("passagelabel"));
    status_->hide();
    w.statusbar()->addPermanentWidget(status_);
    // An empty status text hides the label, so it takes no room in the bar when there is nothing
    // to show.
    connect(control_, &PassageControl::passageChanged, status_, [this] {
        status_->setText(control_->statusText());
        status_->setVisible(!status_->text().isEmpty());
    });
    connect(control_, &PassageControl::tempoPercentChanged, w.guide().tempo(),
            &TempoLabel::setPercent);

    // The grid gives only a row and a column; the number in the editor's field is added here, and
    // counts as 0 if it is not a number.
    connect(&w.grid(), &NoteGrid::cellShiftClicked, control_, [this, &w](int row, int col) {
        control_->shiftClicked(row, col, w.editor().buffer().txtno.toInt());
    });
    connect(&w.files(), &ScoreFileCommands::scoreOpened, control_, &PassageControl::scoreOpened);
    // Each edit signal carries only a note number, so the kind of change is added here.
    EditCommands& edits = w.commands();
    connect(&edits, &EditCommands::noteInserted, control_,
            [this](int n) { control_->edited(EditKind::Insert, n); });
    connect(&edits, &EditCommands::noteDeleted, control_,
            [this](int n) { control_->edited(EditKind::Delete, n); });
    connect(&edits, &EditCommands::noteReplaced, control_,
            [this](int n) { control_->edited(EditKind::Replace, n); });
}

} // namespace kelvitan
