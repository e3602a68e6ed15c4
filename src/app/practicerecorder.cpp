/*
 * Collects the counts of one practice pass and posts them when the pass ends. A run's start takes
 * a snapshot of the song and settings, wrong and passed notes then update the counts, and the end
 * of the pass either starts the next record or leaves the recorder idle.
 */
#include "practicerecorder.h"

#include "mainwindow.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "record/recordwriter.h"
#include "record/songkey.h"
#include "scorefilecommands.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>

namespace kelvitan {

// Notes are numbered from 1 in the score but stored from index 0, so note n is found at n - 1 in
// notes and lyrics. The count is capped at kMaxNotes.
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
    // A set, so a note missed three times is kept once.
    connect(&p, &Practice::wrongNote, this, [this](int n) { wrong_.insert(n); });
    // A note is right only if no wrong try came before it: two misses on note 4 and then a pass
    // add 1 to played and 0 to right.
    connect(&p, &Practice::notePassed, this, [this](int n) {
        ++run_.played;
        if (!wrong_.count(n))
            ++run_.right;
    });
    connect(&p, &Practice::passOver, this, &PracticeRecorder::passOver);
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
    // A stopped run never goes on. At the end, a passage decides for itself; without one, the run
    // goes on unless the stop item is there and checked.
    const bool goesOn =
        reachedEnd && (p.passageRun() ? p.passageGoesOn() : !(stop && stop->isChecked()));
    if (goesOn) {
        // The next pass is a run of its own.
        const PracticeWay way = run_.way;
        const int tempo = run_.tempo;
        // This reads the menu item and the tempo bar again, so the values from the start of the
        // run are put back afterwards: a control moved during play does not change how later
        // passes are recorded.
        begin();
        run_.way = way;
        run_.tempo = tempo;
    } else {
        active_ = false;
    }
}

} // namespace kelvitan
