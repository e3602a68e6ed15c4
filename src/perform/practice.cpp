#include "practice.h"

#include "midiapi/prompter.h"
#include "passagecontrol.h"
#include "practiceaccompaniment.h"
#include "score/fumendata.h"
#include "timedrun.h"
#include "view/gridmath.h"
#include "view/gridops.h"
#include "view/twips.h"

#include <QAction>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvitan {

namespace {
const QString kStartCaption = QStringLiteral("演奏開始");
const QString kStopCaption = QStringLiteral("演奏中止");

// The largest integer not above a / b, also for a negative a.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}
} // namespace

Practice::Practice(QWidget* parent, GridOps& ops, Score& score, Prompter& prompter,
                   PracticeOptions options)
    : QObject(parent), ops_(ops), score_(score), prompter_(prompter), options_(options),
      cmdstart_(new QPushButton(kStartCaption, parent)), guide_(ops) {
    cmdstart_->setObjectName(QStringLiteral("cmdstart"));
    cmdstart_->setGeometry(fromTwips(8160, 5880, 1575, 375));
    cmdstart_->setFont(gothicFont(15.75));
    cmdstart_->setEnabled(false);
    connect(cmdstart_, &QPushButton::clicked, this, &Practice::startClick);

    for (QAction* a : {options_.OKclick, options_.oneclick, options_.atlaststop,
                       options_.atlastrestart, options_.saiten}) {
        if (a)
            a->setCheckable(true);
    }
    setChecked(options_.OKclick, true);
    setChecked(options_.oneclick, false);
    setChecked(options_.atlaststop, true);
    setChecked(options_.atlastrestart, false);
    setChecked(options_.saiten, false);
    connectOptions();
}

bool Practice::isChecked(const QAction* a) {
    return a && a->isChecked();
}

void Practice::setChecked(QAction* a, bool on) {
    if (a)
        a->setChecked(on);
}

void Practice::connectOptions() {
    // A checkable item has already toggled when triggered arrives, so each
    // handler sets the marks outright instead of flipping them.
    auto pair = [this](QAction* clicked, QAction* other) {
        if (!clicked)
            return;
        connect(clicked, &QAction::triggered, this, [clicked, other] {
            setChecked(clicked, true);
            setChecked(other, false);
        });
    };
    pair(options_.OKclick, options_.oneclick);
    pair(options_.oneclick, options_.OKclick);
    pair(options_.atlaststop, options_.atlastrestart);
    pair(options_.atlastrestart, options_.atlaststop);
    if (options_.saiten) {
        connect(options_.saiten, &QAction::triggered, this, [this](bool nowChecked) {
            const bool wasChecked = !nowChecked;
            if (wasChecked)
                setChecked(options_.saiten, false);
            else
                checkSaitenDefaults();
        });
    }
}

void Practice::checkSaitenDefaults() {
    setChecked(options_.saiten, true);
    setChecked(options_.oneclick, true);
    setChecked(options_.OKclick, false);
    setChecked(options_.atlastrestart, false);
    setChecked(options_.atlaststop, true);
}

bool Practice::running() const {
    return cmdstart_->text() == kStopCaption;
}

bool Practice::iscorrect(QChar upper, QChar lower) const {
    const QString& onpu = score_.fumen.at(score_.fumenno).onpu();
    return onpu == QString(upper) || onpu == QString(lower);
}

void Practice::setTimedRun(TimedRun* run) {
    timed_ = run;
    if (timed_)
        timed_->setEnded([this] { cmdstart_->setText(kStartCaption); });
}

void Practice::startClick() {
    ops_.clearselect();
    if (timed_ && timed_->running()) {
        timed_->stop();
        cmdstart_->setText(kStartCaption);
        return;
    }
    if (!running() && timed_ && timed_->wanted()) {
        // playing stays false: key releases take no untimed step.
        cmdstart_->setText(kStopCaption);
        ops_.showpage(1);
        ops_.resetcursor();
        guide_.started();
        // Over a passage when one is set or an item asks for passes, as the untimed run.
        std::optional<PassageRun> plan;
        if (passage_)
            plan = passage_->plan(isChecked(options_.atlastrestart) && !isChecked(options_.saiten));
        timed_->start(std::move(plan));
        return;
    }
    if (running() && run_) {
        stopClickedInPassage();
        return;
    }
    if (running()) {
        ops_.showpage(1);
        ops_.resetcursor();
        cmdstart_->setText(kStartCaption);
        playing = false;
        guide_.stopped();
        if (accompaniment_)
            accompaniment_->stopped();
        emit passOver(false);
        return;
    }
    playing = true;
    cmdstart_->setText(kStopCaption);
    if (!startPassage()) {
        ops_.showpage(1);
        ops_.resetcursor();
        guide_.started();
        if (accompaniment_)
            accompaniment_->started();
    }
    if (isChecked(options_.saiten)) {
        checkSaitenDefaults();
        seikaisu = 0;
    }
    emit runStarted();
}

void Practice::keyPressed(QChar upper, QChar lower) {
    if (!playing || !accompaniment_)
        return;
    if (isChecked(options_.OKclick) && !iscorrect(upper, lower))
        return;
    // Where the step will move to: the next note, past one rest, but not past a passage's
    // end, where its span of the song ends.
    int next = score_.fumenno + 1;
    if (score_.fumen.at(next).isRest() && (!run_ || next <= run_->last()))
        ++next;
    accompaniment_->pressed(score_.fumenno, next);
}

int Practice::passNote(bool saiten, int restsUpTo) {
    const int played = score_.fumenno;
    ops_.markplayed(score_.fumenno);
    emit notePassed(score_.fumenno);
    ++score_.fumenno;
    if (score_.fumenno <= restsUpTo && score_.fumen.at(score_.fumenno).isRest()) {
        // The rest is not marked, but when it opens a row the ring must still
        // move on, or the row ahead would never be refilled.
        if (notecell(score_.fumenno).col == 1)
            ops_.passring(score_.fumenno);
        ++score_.fumenno;
        if (saiten)
            ++seikaisu;
    }
    return played;
}

void Practice::step(bool correct) {
    if (!playing)
        return;
    if (run_) {
        passageStep(correct);
        return;
    }
    if (!correct) {
        guide_.wrongKey(score_.fumenno);
        emit wrongNote(score_.fumenno);
    }
    if (isChecked(options_.OKclick) && !correct)
        return;
    const bool saiten = isChecked(options_.saiten);
    if (saiten && correct)
        ++seikaisu;
    const int played = passNote(saiten, std::numeric_limits<int>::max());
    // The second bound only matters for a count beyond the array; it keeps
    // fumenno inside the 1025 records whatever onpusu holds.
    if (score_.fumenno <= std::min(score_.onpusu, kFumenLast - 2)) {
        guide_.moved(score_.fumenno);
        if (accompaniment_)
            accompaniment_->advanced(played, score_.fumenno);
        return;
    }

    const bool stop = isChecked(options_.atlaststop);
    emit passOver(true);
    ops_.showpage(1);
    ops_.resetcursor();
    guide_.passEnded(!stop);
    if (accompaniment_)
        accompaniment_->passEnded(!stop);
    if (!stop)
        return;
    cmdstart_->setText(kStartCaption);
    playing = false;
    if (saiten) {
        // The record after the last note was passed over and counted above.
        --seikaisu;
        prompter_.report(gradeMessage(seikaisu, score_.onpusu));
    }
}

QString Practice::gradeMessage(int seikaisu, int onpusu) {
    const QString counts = QStringLiteral("正解数=") + QString::number(seikaisu) +
                           QStringLiteral("　全音符数=") + QString::number(onpusu);
    if (onpusu <= 0)
        return counts;
    const std::int64_t p = floorDiv(static_cast<std::int64_t>(seikaisu) * 100, onpusu);
    return QStringLiteral("演奏した音符の正解率は") + QString::number(p) +
           QStringLiteral("%です。   ") + QChar(u'\r') + counts;
}

} // namespace kelvitan
