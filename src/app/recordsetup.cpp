/*
 * Joins the recording of practice runs to the main window and its menu. The recorder passes
 * finished runs to the writer, whose failures appear in the status bar. The menu item opens one
 * reusable record window, and a note chosen there comes back as a jump in the score.
 */
#include "recordsetup.h"

#include "editor/editorpanel.h"
#include "mainwindow.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "practicerecorder.h"
#include "record/recordwriter.h"
#include "recordwindow.h"
#include "view/gridmath.h"

#include <QAction>
#include <QMenu>

namespace kelvitan {

// The recorder is built from *writer_, so writer_ must stay declared before recorder_ in the
// class.
RecordSetup::RecordSetup(MainWindow& w, const QString& path)
    : QObject(&w), window_(w), writer_(new RecordWriter(path, this)),
      recorder_(new PracticeRecorder(w, *writer_)) {
    item_ = w.menus().optin->addAction(QStringLiteral("練習の記録…"));
    item_->setObjectName(QStringLiteral("practicerecord"));
    connect(item_, &QAction::triggered, this, [this] { showWindow(); });
    // The run goes on whatever the disk says; the bar says it once per failure.
    connect(writer_, &RecordWriter::failed, &w, [&w](const QString& reason) {
        w.showStatus(QStringLiteral("練習の記録を保存できませんでした（") + reason +
                     QStringLiteral("）"));
    });
    connect(writer_, &RecordWriter::movedAside, &w, [&w](const QString& name) {
        w.showStatus(QStringLiteral("練習の記録が壊れていたので、新しく作りました（古い記録: ") +
                     name + QStringLiteral("）"));
    });
}

RecordSetup::~RecordSetup() = default;

RecordWindow& RecordSetup::showWindow() {
    if (!recordWindow_) {
        recordWindow_ = new RecordWindow(writer_->path(), *window_.platform().prompter,
                                         *window_.platform().chooser, &window_);
        // Connected only when the window is made; doing it at each opening would make one
        // double-click jump several times.
        connect(recordWindow_, &RecordWindow::noteChosen, this, &RecordSetup::jumpTo);
    }
    // What was just played must be in the window: let the writer catch up first.
    writer_->flush();
    recordWindow_->showFor(songOf(window_).songKey);
    recordWindow_->show();
    recordWindow_->raise();
    recordWindow_->activateWindow();
    return *recordWindow_;
}

// Does nothing while the practice or the model plays, or when the note is outside the score, as
// can happen if notes were removed since the run.
void RecordSetup::jumpTo(int note) {
    Score& score = window_.score();
    if (window_.practice().running() || window_.model().running() || note < 1 ||
        note > score.onpusu)
        return;
    // Finds the first note of the page by whole division. If a page held 40 notes in rows of 10,
    // note 57 would give origin 41 and offset 16, so row 1 and column 7: rows count from 0,
    // columns from 1.
    const int origin = (note - 1) / kPageNotes * kPageNotes + 1;
    window_.ops().showpage(origin);
    score.fumenno = origin;
    const int offset = note - origin;
    window_.editor().cellClicked(offset / kGridCols, offset % kGridCols + 1);
    window_.activateWindow();
}

} // namespace kelvitan
