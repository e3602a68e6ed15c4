/*
 * Shows the guide's review text and turns a left click on it into a page change. Each
 * reviewChanged signal makes refresh() fetch the text anew, so the label keeps no copy of the
 * record.
 */
#include "reviewline.h"

#include "practiceguide.h"
#include "score/fumendata.h"
#include "view/gridmath.h"
#include "view/gridops.h"

#include <QMouseEvent>
#include <utility>

namespace kelvitan {

ReviewLine::ReviewLine(PracticeGuide& guide, GridOps& ops, Score& score, PerformanceState busy,
                       QWidget* parent)
    : QLabel(parent), guide_(guide), ops_(ops), score_(score), busy_(std::move(busy)) {
    setObjectName(QStringLiteral("reviewline"));
    setCursor(Qt::PointingHandCursor);
    // A long list is cut at the bar's end rather than widening the window; the
    // tip shows all of it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    connect(&guide_, &PracticeGuide::reviewChanged, this, &ReviewLine::refresh);
}

void ReviewLine::refresh() {
    const QString text = guide_.review();
    setText(text);
    setToolTip(text);
    if (!text.isEmpty())
        emit reviewShown();
}

void ReviewLine::pageToFirst() {
    // A check that was not supplied counts as not running.
    if ((busy_.modelRunning && busy_.modelRunning()) ||
        (busy_.practiceRunning && busy_.practiceRunning()))
        return;
    const int first = guide_.mistakes().first();
    if (first < 1 || first > kMaxNotes)
        return;
    // Integer division finds the page's first note: notes 1 to kPageNotes give 1, and the next one
    // gives kPageNotes + 1.
    const int origin = 1 + kPageNotes * ((first - 1) / kPageNotes);
    ops_.showpage(origin);
    // The current note becomes the page's first, not the marked one.
    score_.fumenno = origin;
}

void ReviewLine::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        pageToFirst();
    QLabel::mouseReleaseEvent(event);
}

} // namespace kelvitan
