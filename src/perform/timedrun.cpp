/*
 * Drives a graded practice run through entries on the scheduler. A pass is planned whole:
 * beginPass builds the plan and a judge over the same notes, then queues the clicks, marker moves,
 * window closings and the end of the pass. Keys come in between through keyPressed; a note no key
 * hit is recorded when its window closes. passOver then starts another pass or finishes the run.
 * The queued entries look up plan_ and judge_ by note position, so those of an old pass must be
 * gone before a new one is planned.
 */
#include "timedrun.h"

#include "passagecontrol.h"

#include "metronome.h"
#include "midiapi/midioutput.h"
#include "midiapi/prompter.h"
#include "practice.h"
#include "practiceguide.h"
#include "scheduler.h"
#include "score/fumendata.h"
#include "view/gridops.h"

#include <QAction>
#include <QScrollBar>
#include <algorithm>

namespace kelvitan {

const QString TimedRun::kPlotButton = QStringLiteral("グラフ…");

namespace {
TickGrade tickOf(timing::Grade g) {
    switch (g) {
    case timing::Grade::Perfect:
        return TickGrade::Perfect;
    case timing::Grade::Good:
        return TickGrade::Good;
    case timing::Grade::Close:
        return TickGrade::Close;
    case timing::Grade::Missed:
        break;
    }
    return TickGrade::None;
}
} // namespace

TimedRun::TimedRun(Parts parts, QObject* parent) : QObject(parent), p_(parts) {}

TimedRun::~TimedRun() {
    if (running_)
        p_.scheduler->clear(this);
}

// The tally is reset here and not in beginPass, so it gathers all the passes of one run.
void TimedRun::start(std::optional<PassageRun> passage) {
    passage_ = std::move(passage);
    running_ = true;
    tally_ = {};
    seikaisu_ = 0;
    p_.ops->cleartick();
    beginPass(p_.scheduler->clock().now() + kLead);
    emit started();
}

void TimedRun::beginPass(timing::TimePoint start) {
    const int baseDuration = p_.hscmohanlong ? p_.hscmohanlong->value() : 0;
    // How much later the player hears a note than it is sent. The correction is clamped here, so
    // one of 250 counts as 200 ms.
    const auto heardLater = timing::Micros(p_.out->outputLatency()) +
                            std::chrono::milliseconds(
                                std::clamp(correctionMs_, -kCorrectionLimitMs, kCorrectionLimitMs));
    passDirty_ = false;
    const int first = passage_ ? passage_->first() : 1;
    const int last = passage_ ? passage_->last() : p_.score->onpusu;
    const int duration = passage_
                             ? static_cast<int>(std::lround(passage_->scaledDuration(baseDuration)))
                             : baseDuration;
    if (passage_)
        PassageControl::startRing(*p_.ops, *p_.score, first);
    plan_ = planPass(*p_.score, first, last, duration, start, heardLater);
    // Judge and plan share positions: note i means the same note in both.
    judge_ = timing::Judge(plan_.notes);
    const bool showNext = guidance().showNext;
    p_.ops->marknext(showNext && !plan_.notes.empty() ? 1 : 0);

    // Every due time of the run is its own, so stopping takes back only these.
    const auto at = [this](timing::TimePoint due, std::function<void()> what) {
        p_.scheduler->at(due, std::move(what), this);
    };
    // The synthesizer loads the kit now, not at the first click.
    p_.out->send(Metronome::drumKit);
    // After the kit: a drum part's own kit, sent on the way to the pass's first note, wins.
    accompaniment_.beginPass(*p_.score, plan_);
    for (const PassPlan::Beat& b : plan_.countIn)
        at(b.at, [this, accent = b.accent] { click(accent); });
    if (guidance().metronome)
        for (const PassPlan::Beat& b : plan_.beats)
            at(b.at, [this, accent = b.accent] { click(accent); });

    const std::size_t count = plan_.notes.size();
    // The pass lasts until its end is heard and the last window has closed. If a last note of 100
    // ms ends the pass, its window is at most 50 ms, so it closes with the grace 150 ms after the
    // due time and holds the end back by 50 ms.
    auto passEnds = plan_.end + plan_.heardLater;
    for (std::size_t i = 0; i < count; ++i) {
        const timing::DueNote& n = plan_.notes[i];
        // The marker frames the note that falls due next.
        const int after = i + 1 < count ? plan_.notes[i + 1].index : 0;
        at(n.due, [this, after] {
            if (guidance().showNext)
                p_.ops->marknext(after);
        });
        if (!n.rest()) {
            const auto close = judge_.closes(i) + kLateKeyGrace;
            at(close, [this, i] { closeWindow(i); });
            passEnds = std::max(passEnds, close);
        }
        // The ring turns as in the model performance: each note is marked when over.
        at(plan_.ends[i] + plan_.heardLater, [this, index = n.index] {
            p_.ops->markplayed(index);
            p_.score->fumenno = index + 1;
        });
    }
    at(passEnds, [this] { passOver(); });
}

// The click before is ended first, so at most one sounds and silence() has only that one to end.
void TimedRun::click(bool accent) {
    if (clickSounds_)
        p_.out->send(Metronome::clickOff);
    p_.out->send(
        Metronome::clickOn(accent ? Metronome::kAccentVelocity : Metronome::kBeatVelocity));
    clickSounds_ = true;
}

void TimedRun::silence() {
    if (clickSounds_)
        p_.out->send(Metronome::clickOff);
    clickSounds_ = false;
}

void TimedRun::keyPressed(int keyIndex, timing::TimePoint at) {
    if (!running_)
        return;
    const timing::Verdict v = judge_.press({keyIndex, at});
    if (v.counted) {
        // Turns the score index into a position in the plan, which relies on the plan's notes
        // being consecutive: in a passage from note 5, note 7 is at 2.
        const std::size_t i = static_cast<std::size_t>(v.index - plan_.notes.front().index);
        const auto window = judge_.window(i);
        tally_.add({v.index, v.grade, v.offset, window});
        ++seikaisu_;
        // Place in the window from -1 (earliest) to 1 (latest): 30 ms late in a window of 120 ms
        // gives 0.25. A window of zero width gives 0 instead of a division by zero.
        const double at01 = window.count() > 0 ? static_cast<double>(v.offset.count()) /
                                                     static_cast<double>(window.count())
                                               : 0.0;
        p_.ops->marktick(v.index, at01, tickOf(v.grade));
        // Such a note still counts as played and does not restart the passage; it only keeps the
        // pass from being a clean one.
        if (v.grade == timing::Grade::Close && passage_ && passage_->options().settings.needGood)
            passDirty_ = true;
        return;
    }
    ++tally_.extra;
    // An extra key is charged to the nearest note; the index is 0 when the pass has no notes.
    if (v.index > 0)
        p_.guide->wrongKey(v.index);
    mistake();
}

void TimedRun::mistake() {
    passDirty_ = true;
    if (!passage_ || !passage_->mistake())
        return;
    // Back to the passage's first note at once, after a new count-in.
    emit passFinished(true);
    // The old pass's entries go before nextPass replaces the plan they index. The signal above is
    // sent with running_ still true, which tells listeners that another pass follows.
    p_.scheduler->clear(this);
    silence();
    nextPass();
}

void TimedRun::nextPass() {
    p_.ops->cleartick();
    beginPass(p_.scheduler->clock().now() + kLead);
}

void TimedRun::closeWindow(std::size_t i) {
    // Closing comes first: a key delivered after this is an extra, even if stamped inside the
    // window, so a note recorded as missed cannot be hit as well.
    judge_.close(i);
    if (!judge_.missed(i))
        return;
    const timing::DueNote& n = plan_.notes[i];
    tally_.add({n.index, timing::Grade::Missed, timing::Micros::zero(), judge_.window(i)});
    p_.guide->wrongKey(n.index);
    // Last, because it may replace plan_, which n refers to.
    mistake();
}

void TimedRun::passOver() {
    // A rest is played by leaving it silent, as the untimed run passes over it.
    seikaisu_ += static_cast<int>(std::count_if(plan_.notes.begin(), plan_.notes.end(),
                                                [](const timing::DueNote& n) { return n.rest(); }));
    if (passage_) {
        const PassageRun::Next next = passage_->passEnded(!passDirty_);
        p_.guide->passEnded(next == PassageRun::Next::Again);
        if (next == PassageRun::Next::Again) {
            emit passFinished(true);
            nextPass();
            return;
        }
        PassageControl::showPageOf(*p_.ops, *p_.score, passage_->first());
        finish(next == PassageRun::Next::Goal ? PassageControl::kGoalReached : QString());
        return;
    }
    p_.ops->showpage(1);
    p_.ops->resetcursor();
    const bool again = p_.atlastrestart && p_.atlastrestart->isChecked();
    p_.guide->passEnded(again);
    // With no notes to play, a restart would only repeat empty passes.
    if (again && !plan_.notes.empty()) {
        emit passFinished(true);
        nextPass();
        return;
    }
    finish();
}

void TimedRun::finish(const QString& first) {
    // Before the signal, so that listeners find running() false and know this pass was the last.
    halt();
    emit passFinished(true);
    QString text;
    if (!first.isEmpty())
        text = first + QChar(u'\n');
    if (p_.saiten && p_.saiten->isChecked())
        text = Practice::gradeMessage(seikaisu_,
                                      passage_ ? passage_->range().count() : p_.score->onpusu) +
               QChar(u'\n');
    text += timing::summary(tally_);
    // The caption comes back before the message, as the untimed run's does.
    if (ended_)
        ended_();
    if (p_.prompter->reportWithButton(text, kPlotButton))
        emit plotAsked();
}

void TimedRun::halt() {
    running_ = false;
    // Entries go before the sounds are ended, so none can start a new click. The accompaniment
    // queues under its own key and has to be stopped separately.
    p_.scheduler->clear(this);
    accompaniment_.stop();
    silence();
    p_.ops->marknext(0);
}

void TimedRun::stop() {
    // A run that has already ended is left alone, so no second passFinished is sent.
    if (!running_)
        return;
    halt();
    p_.ops->showpage(1);
    p_.ops->resetcursor();
    p_.guide->stopped();
    emit passFinished(false);
}

} // namespace kelvitan
