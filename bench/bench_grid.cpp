// Time of redrawing the note grid: showpage over a full page, and one ▲ click,
// each with the repaint it causes. Prints median and 99th percentile in ms.
#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/notegrid.h"
#include "view/paging.h"

using namespace kelvitan;

namespace {

// Times two ways of redrawing a full note grid: showing a page directly, and clicking the paging
// button. timeRuns calls a step kRuns times and keeps each duration, and report sorts them and
// prints two figures. Both steps work on the same score and grid, so the position is put back to
// the first note between them.
constexpr int kRuns = 500;

template <typename F> std::vector<double> timeRuns(F&& step) {
    std::vector<double> ms;
    ms.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        step(i);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
}

void report(const char* what, std::vector<double> ms) {
    // The figures are read by position, so the list must be sorted and not empty. For 500 runs the
    // median is at index 250 and p99 at 495.
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%-28s median %.3f ms   p99 %.3f ms   (%zu runs)\n", what, median, p99, ms.size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QWidget central;
    central.resize(653, 440);
    NoteGrid grid(&central);
    Score score;
    GridCursor cursor;
    GridOps ops(grid, score, cursor);
    Paging paging(&central, ops, score, PerformanceState{});

    const QString keys = QStringLiteral("1234567890QWERTYUIOPASDFGHJKLZXCVBNM");
    const char* const codes[] = {"01", "02", "04", "08", "16", "32"};
    // Cycles through all 36 keys and 6 length codes, so neighbouring cells differ.
    for (int k = 1; k <= kMaxNotes; ++k)
        score.fumen.set(k, FumenData(keys.mid(k % 36, 1), QString::fromLatin1(codes[k % 6]),
                                     QString(u' '), QString(u' '), QStringLiteral("か")));
    score.onpusu = kMaxNotes;

    central.show();
    app.processEvents();

    // Steps through 21 page starts in turn. repaint paints before it returns, which puts the
    // painting inside the measured time.
    report("showpage + repaint", timeRuns([&](int i) {
               ops.showpage(1 + kPageNotes * (i % 21));
               grid.repaint();
           }));

    score.fumenno = 1;
    ops.showpage(1);
    report("▲ click + repaint", timeRuns([&](int) {
               if (score.fumenno + kPageNotes > kMaxNotes)
                   score.fumenno = 1; // start the walk over so that every click pages
               paging.cmdupfumen()->click();
               grid.repaint();
           }));
    return 0;
}
