#include "timedsetup.h"

#include "editor/editcommands.h"
#include "guidesetup.h"
#include "mainwindow.h"
#include "midiapi/keyfilter.h"
#include "midiapi/midioutput.h"
#include "midiapi/x11servertime.h"
#include "perform/guideoptions.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/scheduler.h"
#include "perform/timedrun.h"
#include "scorefilecommands.h"
#include "timingplot.h"

#include <QAction>
#include <QInputDialog>
#include <QSettings>
#include <QTimer>

namespace kelvitan {

const QString TimedSetup::kCorrectionKey = QStringLiteral("timing/correctionMs");

std::unique_ptr<QSettings> TimedSetup::settings() const {
    if (!settingsFile_.isEmpty())
        return std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("kelvitan"), QStringLiteral("kelvitan"));
}

TimedSetup::TimedSetup(MainWindow& w, Scheduler& scheduler, Alarm* alarm, QString settingsFile)
    : QObject(&w), window_(w), scheduler_(scheduler), settingsFile_(std::move(settingsFile)) {
    if (!alarm) {
        ownAlarm_ = std::make_unique<TimerAlarm>(scheduler.clock());
        alarm = ownAlarm_.get();
    }
    scheduler.drive(alarm);

    Practice& practice = w.practice();
    TimedRun::Parts parts;
    parts.ops = &w.ops();
    parts.score = &w.score();
    parts.prompter = w.prompter();
    parts.out = &w.output();
    parts.scheduler = &scheduler;
    parts.guide = &practice.guide();
    parts.hscmohanlong = w.model().hscmohanlong();
    parts.atlastrestart = w.menus().atlastrestart;
    parts.saiten = w.menus().saiten;
    run_ = std::make_unique<TimedRun>(parts);
    GuideOptions& options = w.guide().options();
    run_->setGuidance(&options.state());
    practice.setTimedRun(run_.get());

    bool ok = false;
    const int kept = settings()->value(kCorrectionKey, 0).toInt(&ok);
    setCorrection(ok ? kept : 0);
    connect(options.timingcorrection(), &QAction::triggered, this, &TimedSetup::editCorrection);
    connect(run_.get(), &TimedRun::plotAsked, this, &TimedSetup::showPlot);

    // A score put under a running timed run would be graded against notes it
    // no longer has: the run stops, as with the stop button.
    const auto scoreReplaced = [&w, this] {
        if (run_->running())
            w.practice().startClick();
    };
    connect(&w.files(), &ScoreFileCommands::scoreOpened, this, scoreReplaced);

    // On X11 the keys' time stamps are put on our clock by the server's own
    // answer, read at start-up and every second of a timed run; events alone
    // could not, when the first keys of a run come while the loop is busy.
    serverTime_ = std::make_unique<X11ServerTime>();
    if (serverTime_->available()) {
        auto* timer = new QTimer(this);
        const auto read = [this, &w] {
            if (const auto s = serverTime_->sample())
                w.keys().observeTime(s->stampMs, s->received);
        };
        // Outside a timed run the model performance's waits would take the round trips.
        connect(timer, &QTimer::timeout, this, [this, read] {
            if (run_->running())
                read();
        });
        timer->start(1000);
        read();
    }
}

TimedSetup::~TimedSetup() {
    window_.practice().setTimedRun(nullptr);
    run_.reset();
    scheduler_.drive(nullptr); // its alarm may be the one that goes now
}

void TimedSetup::setCorrection(int ms) {
    ms = std::clamp(ms, -TimedRun::kCorrectionLimitMs, TimedRun::kCorrectionLimitMs);
    run_->setCorrectionMs(ms);
}

void TimedSetup::editCorrection() {
    bool ok = false;
    const int ms = QInputDialog::getInt(
        &window_, QStringLiteral("タイミング補正"),
        QStringLiteral("音が聞こえるまでの遅れに足す時間（ミリ秒）:\n"
                       "弾いた音がいつも遅れと出るなら、その分だけ大きくします。"),
        run_->correctionMs(), -TimedRun::kCorrectionLimitMs, TimedRun::kCorrectionLimitMs, 1, &ok);
    if (!ok)
        return;
    setCorrection(ms);
    settings()->setValue(kCorrectionKey, run_->correctionMs());
}

TimingPlot* TimedSetup::plot() const {
    return plot_.data();
}

void TimedSetup::showPlot() {
    if (!plot_)
        plot_ = new TimingPlot(&window_);
    plot_->show(run_->tally());
}

} // namespace kelvitan
