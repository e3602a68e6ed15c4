/*
 * Keeps the marker, the wrong-note marks and the review line in step with the practice's calls.
 * Wrong keys collect in mistakes_, and the end of a pass or run turns the review on, which
 * reviewChanged announces. Whole-score passes keep adding to one record, while each pass over a
 * passage starts a fresh one.
 */
#include "practiceguide.h"

#include "view/gridops.h"

namespace kelvitan {

void PracticeGuide::forget() {
    const bool hadMarks = !mistakes_.empty();
    mistakes_.clear();
    passLine_.clear();
    if (hadMarks)
        ops_.clearwrong();
    // A timed run's ticks belong to the same record of the last run.
    ops_.cleartick();
    setReview(false);
}

void PracticeGuide::setReview(bool shown) {
    shown = shown && guidance().markWrong;
    // Only a repeated hide is dropped; a repeated show still signals, because the text may have
    // changed since.
    if (shown == reviewShown_ && !shown)
        return;
    reviewShown_ = shown;
    emit reviewChanged();
}

QString PracticeGuide::review() const {
    if (!reviewShown_)
        return {};
    return passLine_.isEmpty() ? mistakes_.reviewLine() : passLine_;
}

void PracticeGuide::started() {
    forget();
    moved(1);
}

void PracticeGuide::wrongKey(int n) {
    if (!guidance().markWrong)
        return;
    mistakes_.add(n);
    ops_.markwrong(n);
}

void PracticeGuide::moved(int n) {
    ops_.marknext(guidance().showNext ? n : 0);
}

void PracticeGuide::passEnded(bool goesOn) {
    moved(goesOn ? 1 : 0);
    setReview(true);
}

void PracticeGuide::stopped() {
    moved(0);
    setReview(true);
}

void PracticeGuide::scoreChanged(bool running, int current) {
    forget();
    moved(running ? current : 0);
}

void PracticeGuide::guidanceChanged(bool running, int current) {
    if (!guidance().markWrong)
        forget();
    // The model performance moves its own marker; idle, there is none to keep.
    if (running || !guidance().showNext)
        moved(running ? current : 0);
}

} // namespace kelvitan

namespace kelvitan {

namespace {
QString passPrefix(int pass) {
    return QStringLiteral("%1回目: ").arg(pass);
}
} // namespace

void PracticeGuide::passRepeated(int pass, int first) {
    // Built before forget(), which empties both the record and passLine_; for pass 2 the record's
    // line follows "2回目: ".
    const QString line = passPrefix(pass) + mistakes_.reviewLine();
    forget();
    passLine_ = line;
    setReview(true);
    moved(first);
}

void PracticeGuide::passageEnded(int pass) {
    // Set even when empty, so that review() falls back to the record's own line.
    passLine_ = pass > 0 ? passPrefix(pass) + mistakes_.reviewLine() : QString();
    moved(0);
    setReview(true);
}

} // namespace kelvitan
