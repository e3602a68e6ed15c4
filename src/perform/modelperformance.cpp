#include "modelperformance.h"

#include "duration.h"
#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "passagecontrol.h"
#include "score/fumendata.h"
#include "sound/keylayout.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "view/gridops.h"
#include "view/twips.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kelvitan {

namespace {
const QString kInterrupted = QStringLiteral("演奏は中断されました。");
const QString kFinished = QStringLiteral("演奏は終了しました。");
} // namespace

ModelPerformance::ModelPerformance(QWidget* parent, GridOps& ops, Score& score, Prompter& prompter,
                                   MidiOutput& out, NoteClock& clock, LivePlay& live,
                                   QPushButton* cmdstart, std::function<bool()> practiceRunning)
    : QObject(parent), ops_(ops), score_(score), prompter_(prompter), out_(out), clock_(clock),
      live_(live), cmdstart_(cmdstart), practiceRunning_(std::move(practiceRunning)),
      label4_(new QLabel(QStringLiteral("模範演奏の基準の音の長さ"), parent)),
      label2_(new QLabel(
          QStringLiteral("短い") + QString(12, QChar(0x3000)) + QStringLiteral("長い"), parent)),
      hscmohanlong_(new QScrollBar(Qt::Horizontal, parent)),
      cmdmohan_(new QPushButton(QStringLiteral("模範演奏"), parent)) {
    label4_->setObjectName(QStringLiteral("Label4"));
    label4_->setGeometry(fromTwips(6720, 5040, 2412, 252));
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setGeometry(fromTwips(6720, 5280, 2412, 252));
    // In the window's default font sixteen full-width characters are wider
    // than the label: they stand a little closer, so that "長い" stays inside.
    const QFontMetrics fm(label2_->font());
    const qsizetype chars = label2_->text().size();
    const int over = fm.horizontalAdvance(label2_->text()) - label2_->width();
    if (over > 0 && chars > 0) {
        QFont closer = label2_->font();
        closer.setLetterSpacing(QFont::AbsoluteSpacing, -std::ceil(double(over) / double(chars)));
        label2_->setFont(closer);
    }

    hscmohanlong_->setObjectName(QStringLiteral("hscmohanlong"));
    hscmohanlong_->setGeometry(fromTwips(6720, 5520, 2055, 255));
    // The design values; start-up widens them once the MIDI output is open.
    hscmohanlong_->setRange(0, 6000);
    hscmohanlong_->setValue(3000);
    hscmohanlong_->setSingleStep(1);
    hscmohanlong_->setPageStep(1);

    cmdmohan_->setObjectName(QStringLiteral("cmdmohan"));
    cmdmohan_->setGeometry(fromTwips(6480, 5880, 1575, 375));
    cmdmohan_->setFont(gothicFont(14.25));
    cmdmohan_->setEnabled(false);
    connect(cmdmohan_, &QPushButton::clicked, this, &ModelPerformance::mohanClick);
}

void ModelPerformance::mohanClick() {
    // The pending pass between notes delivers clicks too; a performance inside
    // a performance, or over a practice, would fight over fumenno and the grid.
    if (running_ || (practiceRunning_ && practiceRunning_()))
        return;
    running_ = true;
    abortRequested_ = false;
    closeRequested_ = false;

    live_.stopflag = false;
    if (cmdstart_)
        cmdstart_->setEnabled(false);
    ops_.clearselect();
    // fumenno runs one past the last note; the array ends at kFumenLast.
    const int count = std::clamp(score_.onpusu, 0, kFumenLast - 1);
    std::optional<PassageRun> run = passage_ ? passage_->plan() : std::nullopt;
    int from = 1;
    int to = count;
    if (run) {
        from = run->first();
        to = std::min(run->last(), count);
        PassageControl::startRing(ops_, score_, from);
        passage_->showTempo(run->options().trainer ? run->tempoPercent() : 0);
    } else {
        ops_.showpage(1);
        ops_.resetcursor();
    }
    endPage_ = run ? from : 0;
    // The bar's whole-note duration, at the trainer's tempo in a run over a passage.
    const auto base = [this, &run] {
        const int v = hscmohanlong_->value();
        return run ? static_cast<int>(roundHalfEven(run->scaledDuration(v))) : v;
    };

    // Each onset is due where the one before it ended by the schedule, not by
    // the clock, so the time spent between notes does not add up over the score.
    accompaniment_ =
        accClock_.player() && accClock_.player()->hasEvents() ? accClock_.player() : nullptr;
    auto onset = clock_.now();
    const bool beat = guidance().metronome && to >= from;
    bool goal = false;
    for (bool firstPass = true;; firstPass = false) {
        if (beat) {
            ops_.marknext(guidance().showNext ? from : 0); // what the count-in leads to
            const auto first = metronome_.countIn(base(), [this] {
                clock_.runPendingEvents();
                return !endingAsked();
            });
            if (!first) {
                finishEarly(*endingAsked());
                return;
            }
            onset = *first;
        } else if (!firstPass) {
            // A breath before the passage comes again: half a whole note at its
            // tempo, from where the last note ended by the schedule.
            onset += std::chrono::milliseconds(std::max(base(), 0) / 2);
            clock_.waitUntil(onset);
        }
        startAccompaniment(from);
        if (const auto how = playNotes(from, to, onset, beat, base)) {
            finishEarly(*how);
            return;
        }
        // A passage with no note left to play would come round for ever.
        if (!run || to < from)
            break;
        const PassageRun::Next next = run->passEnded();
        if (next != PassageRun::Next::Again) {
            goal = next == PassageRun::Next::Goal;
            break;
        }
        PassageControl::startRing(ops_, score_, from);
        passage_->showTempo(run->options().trainer ? run->tempoPercent() : 0);
    }
    finishAtEnd(goal);
}

std::optional<ModelPerformance::Ending>
ModelPerformance::playNotes(int from, int to, NoteClock::time_point& onset, bool beat,
                            const std::function<int()>& base) {
    for (int i = from; i <= to; ++i) {
        score_.fumenno = i;
        const FumenData& note = score_.fumen.at(i);
        const QChar c = note.onpu().at(0);
        const auto key = keyIndexOfPitch(c);
        if (!note.isRest() && !key) {
            // A code no key plays ends it as Esc would, message included, so
            // the user learns why it stopped there.
            return Ending::Stop;
        }

        const auto now = clock_.now();
        if (now - onset > kLateOnset)
            onset = now;
        const int d = noteDurationMs(base(), note.longcode(), note.futen());
        const auto from = onset;
        onset += std::chrono::milliseconds(d);
        if (accompaniment_) {
            const double length = noteWholes(note.longcode(), note.futen());
            accClock_.beginNote(from, onset, accompanimentTick(wholes_),
                                accompanimentTick(wholes_ + length));
            wholes_ += length;
        }
        if (key)
            out_.send(midimsg::noteOn(live_.basenote + *key));
        ops_.marknext(guidance().showNext ? i : 0);
        if (beat)
            metronome_.hold(from, onset, noteWholes(note.longcode(), note.futen()));
        else
            accClock_.waitUntil(onset);
        if (key)
            out_.send(midimsg::allSoundOff);

        ops_.markplayed(i);
        score_.fumenno = i + 1;
        clock_.runPendingEvents();
        live_.sendPendingReleases();

        if (const auto how = endingAsked())
            return how;
    }
    return std::nullopt;
}

std::optional<ModelPerformance::Ending> ModelPerformance::endingAsked() const {
    if (closeRequested_)
        return Ending::Close;
    if (abortRequested_)
        return Ending::Abort;
    if (live_.stopflag)
        return Ending::Stop;
    return std::nullopt;
}

long long ModelPerformance::accompanimentTick(double wholes) {
    return std::llround(wholes * AccompanimentPlayer::kTicksPerWhole);
}

void ModelPerformance::startAccompaniment(int from) {
    accClock_.endNotes(); // a count-in plays nothing of it
    if (!accompaniment_)
        return;
    // A run over a passage takes it up at the passage's first note, with the programs
    // and controllers of what lies before.
    wholes_ = 0.0;
    for (int i = 1; i < from; ++i)
        wholes_ += noteWholes(score_.fumen.at(i).longcode(), score_.fumen.at(i).futen());
    accompaniment_->rewind();
    accompaniment_->skipTo(accompanimentTick(wholes_));
}

void ModelPerformance::endAccompaniment() {
    accClock_.endNotes();
    if (accClock_.player())
        accClock_.player()->endAll();
}

void ModelPerformance::finishEarly(Ending how) {
    endAccompaniment();
    metronome_.silence();
    ops_.marknext(0);
    endRing();
    if (how == Ending::Stop)
        prompter_.report(kInterrupted);
    if (cmdstart_)
        cmdstart_->setEnabled(true);
    settle();
}

void ModelPerformance::finishAtEnd(bool goal) {
    endAccompaniment();
    metronome_.silence();
    ops_.marknext(0);
    // The message shows over the marked grid; page 1 follows the OK.
    prompter_.report(goal ? PassageControl::kGoalReached : kFinished);
    if (cmdstart_)
        cmdstart_->setEnabled(true);
    endRing();
    out_.send(midimsg::allSoundOff);
    settle();
}

void ModelPerformance::endRing() {
    // A run over a passage ends on the passage's page, everything else on page 1.
    if (endPage_ > 0 && passage_) {
        PassageControl::showPageOf(ops_, score_, endPage_);
        passage_->showTempo(0);
    } else {
        ops_.showpage(1);
        ops_.resetcursor();
    }
    endPage_ = 0;
}

void ModelPerformance::settle() {
    running_ = false;
    // A close asked for while a closing message showed is honoured too.
    if (closeRequested_ && closeThen_) {
        // From the event loop: the window may then delete this button, whose
        // click handler is still on the stack now.
        QMetaObject::invokeMethod(this, std::move(closeThen_), Qt::QueuedConnection);
    }
    closeThen_ = nullptr;
    closeRequested_ = false;
}

void ModelPerformance::requestAbort() {
    if (running_)
        abortRequested_ = true;
}

void ModelPerformance::requestClose(std::function<void()> then) {
    if (!running_) {
        if (then)
            then();
        return;
    }
    closeRequested_ = true;
    closeThen_ = std::move(then);
}

} // namespace kelvitan
