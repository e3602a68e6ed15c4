/*
 * Builds the two page buttons with their captions and moves the grid view 48 notes at a click. A
 * click does nothing while a performance runs or when the step would leave the allowed origins.
 * The current origin lives in score_.fumenno, which both the click handlers and the rest of the
 * score's users share.
 */
#include "paging.h"

#include <QLabel>
#include <QPushButton>
#include <utility>

#include "gridops.h"
#include "score/fumendata.h"
#include "twips.h"

namespace kelvitan {

namespace {

// Page origins never pass 961, so the last page reads at most record 1008.
constexpr int kPagingLimit = kMaxNotes;

} // namespace

Paging::Paging(QWidget* parent, GridOps& ops, Score& score, PerformanceState busy)
    : QObject(parent), ops_(ops), score_(score), busy_(std::move(busy)),
      label3_(new QLabel(QStringLiteral("NEXT"), parent)),
      cmdupfumen_(new QPushButton(QStringLiteral("▲"), parent)),
      cmddownfumen_(new QPushButton(QStringLiteral("▼"), parent)),
      label5_(new QLabel(QStringLiteral("BACK"), parent)) {
    label3_->setObjectName(QStringLiteral("Label3"));
    cmdupfumen_->setObjectName(QStringLiteral("cmdupfumen"));
    cmddownfumen_->setObjectName(QStringLiteral("cmddownfumen"));
    label5_->setObjectName(QStringLiteral("Label5"));

    label3_->setGeometry(fromTwips(240, 5160, 612, 252));
    cmdupfumen_->setGeometry(fromTwips(120, 5520, 612, 252));
    cmddownfumen_->setGeometry(fromTwips(120, 5880, 612, 252));
    label5_->setGeometry(fromTwips(240, 6240, 612, 252));
    // Window labels draw their caption from the top left.
    label3_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label5_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    connect(cmdupfumen_, &QPushButton::clicked, this, &Paging::upClick);
    connect(cmddownfumen_, &QPushButton::clicked, this, &Paging::downClick);
}

// Each check is tested before it is called, so one that is not set counts as not running.
bool Paging::busy() const {
    if (busy_.modelRunning && busy_.modelRunning())
        return true;
    return busy_.practiceRunning && busy_.practiceRunning();
}

// showpage leaves fumenno alone, so the origin is stored here for the next click to start from.
void Paging::moveTo(int origin) {
    ops_.showpage(origin);
    score_.fumenno = origin;
}

void Paging::upClick() {
    if (busy())
        return;
    if (score_.fumenno + kPageNotes > kPagingLimit)
        return;
    moveTo(score_.fumenno + kPageNotes);
}

void Paging::downClick() {
    if (busy())
        return;
    // A step that would pass the start is dropped, not shortened: from origin 30 it would give
    // -18, so the view stays at 30.
    if (score_.fumenno - kPageNotes < 1)
        return;
    moveTo(score_.fumenno - kPageNotes);
}

} // namespace kelvitan
