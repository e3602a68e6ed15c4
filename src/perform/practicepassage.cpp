// The practice over a passage: from its first note to its last, again and
// again when the options ask for it, with the trainer's tempo per pass.
#include "passagecontrol.h"
#include "practice.h"
#include "practiceaccompaniment.h"

#include "midiapi/prompter.h"
#include "score/fumendata.h"
#include "view/gridmath.h"
#include "view/gridops.h"

#include <QAction>
#include <QPushButton>

namespace kelvitan {

bool Practice::startPassage() {
    run_.reset();
    if (!passage_)
        return false;
    // "Start again from note 1" means the passage's first note here; grading
    // turns it off before the run begins.
    const bool restartAtEnd = isChecked(options_.atlastrestart) && !isChecked(options_.saiten);
    run_ = passage_->plan(restartAtEnd);
    if (!run_)
        return false;
    PassageControl::startRing(ops_, score_, run_->first());
    guide_.started();
    guide_.moved(run_->first());
    passage_->showTempo(run_->options().trainer ? run_->tempoPercent() : 0);
    if (accompaniment_)
        accompaniment_->started(run_->first(), run_->tempoPercent());
    return true;
}

void Practice::stopClickedInPassage() {
    emit passOver(false);
    stopPassage();
}

void Practice::stopPassage() {
    PassageControl::showPageOf(ops_, score_, run_->first());
    cmdstart_->setText(QStringLiteral("演奏開始"));
    playing = false;
    if (accompaniment_)
        accompaniment_->stopped();
    guide_.passageEnded(run_->options().repeats() || run_->pass() > 1 ? run_->pass() : 0);
    run_.reset();
    passage_->showTempo(0);
}

void Practice::passageStep(bool correct) {
    PassageRun& run = *run_;
    if (!correct) {
        guide_.wrongKey(score_.fumenno);
        emit wrongNote(score_.fumenno);
        if (run.mistake()) {
            // Back to the first note at once: the pass ended with its mistake,
            // and the record counts it as a pass the run goes on from.
            passAgain_ = true;
            emit passOver(true);
            beginPass(run.pass() - 1);
            return;
        }
    }
    if (isChecked(options_.OKclick) && !correct)
        return;
    const bool saiten = isChecked(options_.saiten);
    if (saiten && correct)
        ++seikaisu;
    // One rest after a note is passed over, as in the whole score, but only
    // within the passage: the note after its last is not its business.
    const int played = passNote(saiten, run.last());
    if (score_.fumenno <= run.last()) {
        guide_.moved(score_.fumenno);
        if (accompaniment_)
            accompaniment_->advanced(played, score_.fumenno);
        return;
    }
    passageOver();
}

void Practice::passageOver() {
    PassageRun& run = *run_;
    const int pass = run.pass();
    const PassageRun::Next next = run.passEnded();
    passAgain_ = next == PassageRun::Next::Again;
    emit passOver(true);
    switch (next) {
    case PassageRun::Next::Again:
        beginPass(pass);
        return;
    case PassageRun::Next::Goal:
        endPassage(true);
        return;
    case PassageRun::Next::Stop:
        endPassage(false);
        return;
    }
}

void Practice::beginPass(int ended) {
    const PassageRun& run = *run_;
    guide_.passRepeated(ended, run.first());
    PassageControl::startRing(ops_, score_, run.first());
    guide_.moved(run.first());
    // The grade is the last pass's.
    if (isChecked(options_.saiten))
        seikaisu = 0;
    passage_->showTempo(run.options().trainer ? run.tempoPercent() : 0);
    // The passage's span of the song again, at the new pass's tempo; what sounded ends.
    if (accompaniment_)
        accompaniment_->started(run.first(), run.tempoPercent());
}

void Practice::endPassage(bool goal) {
    const int count = run_->range().count();
    stopPassage();
    if (goal)
        prompter_.report(PassageControl::kGoalReached);
    if (isChecked(options_.saiten))
        prompter_.report(gradeMessage(seikaisu, count));
}

} // namespace kelvitan
