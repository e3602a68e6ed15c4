#include "practicerecorder.h"

#include "mainwindow.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/timedrun.h"
#include "record/recordwriter.h"
#include "record/songkey.h"
#include "scorefilecommands.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace kelvitan {

RunRecord songOf(MainWindow& w) {
    RunRecord r;
    const Score& score = w.score();
    r.title = w.nametext()->text();
    r.songKey = songKey(score, r.title);
    r.fileName = w.files().filepath();
    const int last = std::min(score.onpusu, kMaxNotes);
    for (int i = 1; i <= last; ++i) {
        r.notes += score.fumen.at(i).onpu();
        r.lyrics << score.fumen.at(i).song();
    }
    return r;
}

PracticeRecorder::PracticeRecorder(MainWindow& w, RecordWriter& writer)
    : QObject(&w), window_(w), writer_(writer) {
    Practice& p = w.practice();
    connect(&p, &Practice::runStarted, this, &PracticeRecorder::begin);
    connect(&p, &Practice::wrongNote, this, [this](int n) { wrong_.insert(n); });
    connect(&p, &Practice::notePassed, this, [this](int n) {
        ++run_.played;
        if (!wrong_.count(n))
            ++run_.right;
    });
    connect(&p, &Practice::passOver, this, &PracticeRecorder::passOver);
    if (TimedRun* timed = p.timedRun()) {
        connect(timed, &TimedRun::started, this, &PracticeRecorder::beginTimed);
        connect(timed, &TimedRun::passFinished, this, &PracticeRecorder::timedPassOver);
    }
}

RunTiming timingOf(const timing::Tally& tally, std::size_t from, int extraBefore) {
    RunTiming t;
    t.extra = tally.extra - extraBefore;
    std::vector<double> offsets;
    for (std::size_t i = from; i < tally.notes.size(); ++i) {
        const timing::NoteTiming& n = tally.notes[i];
        switch (n.grade) {
        case timing::Grade::Perfect:
            ++t.perfect;
            break;
        case timing::Grade::Good:
            ++t.good;
            break;
        case timing::Grade::Close:
            ++t.close;
            break;
        case timing::Grade::Missed:
            ++t.missed;
            continue;
        }
        offsets.push_back(std::chrono::duration<double, std::milli>(n.offset).count());
    }
    if (!offsets.empty()) {
        double sum = 0;
        for (double o : offsets)
            sum += o;
        t.meanMs = sum / static_cast<double>(offsets.size());
        double square = 0;
        for (double o : offsets)
            square += (o - t.meanMs) * (o - t.meanMs);
        t.spreadMs = std::sqrt(square / static_cast<double>(offsets.size()));
    }
    return t;
}

void PracticeRecorder::beginTimed() {
    begin();
    run_.way = PracticeWay::Timed;
    const TimedRun* timed = window_.practice().timedRun();
    timedFrom_ = timed->tally().notes.size();
    extraFrom_ = timed->tally().extra;
}

void PracticeRecorder::timedPassOver() {
    const TimedRun* timed = window_.practice().timedRun();
    if (!active_ || !timed)
        return;
    const timing::Tally& tally = timed->tally();
    const RunTiming t = timingOf(tally, timedFrom_, extraFrom_);
    run_.played = t.perfect + t.good + t.close + t.missed;
    run_.right = t.perfect + t.good + t.close;
    run_.timing = t;
    run_.missedNotes.clear();
    for (std::size_t i = timedFrom_; i < tally.notes.size(); ++i)
        if (tally.notes[i].grade == timing::Grade::Missed)
            run_.missedNotes.push_back(tally.notes[i].index);
    std::sort(run_.missedNotes.begin(), run_.missedNotes.end());
    if (run_.played > 0) {
        run_.durationMs = elapsed_.elapsed();
        writer_.post(run_);
    }
    active_ = false;
    // A run that starts again after its last note: the next pass is a run of its own.
    if (timed->running())
        beginTimed();
}

void PracticeRecorder::begin() {
    run_ = songOf(window_);
    run_.started = QDateTime::currentDateTimeUtc();
    const QAction* oneclick = window_.menus().oneclick;
    run_.way = oneclick && oneclick->isChecked() ? PracticeWay::EveryKey : PracticeWay::Waiting;
    run_.tempo = window_.model().hscmohanlong()->value();
    if (const auto& passage = window_.practice().passageRun()) {
        run_.passageFirst = passage->first();
        run_.passageLast = passage->last();
        run_.tempoPercent = passage->tempoPercent();
    }
    wrong_.clear();
    elapsed_.start();
    active_ = true;
}

void PracticeRecorder::passOver(bool reachedEnd) {
    if (!active_)
        return;
    // A run stopped before its first note says nothing about the player.
    if (run_.played > 0) {
        run_.durationMs = elapsed_.elapsed();
        run_.wrongNotes.assign(wrong_.begin(), wrong_.end());
        writer_.post(run_);
    }
    const QAction* stop = window_.menus().atlaststop;
    const Practice& p = window_.practice();
    const bool goesOn =
        reachedEnd && (p.passageRun() ? p.passageGoesOn() : !(stop && stop->isChecked()));
    if (goesOn) {
        // The next pass is a run of its own.
        const PracticeWay way = run_.way;
        const int tempo = run_.tempo;
        begin();
        run_.way = way;
        run_.tempo = tempo;
    } else {
        active_ = false;
    }
}

} // namespace kelvitan
