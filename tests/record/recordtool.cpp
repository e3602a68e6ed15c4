// A second program writing the practice record, for the tests of two copies at
// once and of a kill in the middle of a write: writes runs in a loop and prints
// "committed N" after each commit.
#include "record/practicestore.h"

#include <QCoreApplication>
#include <cstdio>

using namespace kelvitan;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: recordtool PATH SONGKEY COUNT\n");
        return 2;
    }
    PracticeStore store;
    const auto opened = store.open(QString::fromLocal8Bit(argv[1]));
    if (!opened.ok) {
        std::fprintf(stderr, "open: %s\n", qPrintable(opened.error));
        return 1;
    }
    const int count = std::atoi(argv[3]);
    for (int i = 1; count <= 0 || i <= count; ++i) {
        RunRecord run;
        run.songKey = QByteArray(argv[2]);
        run.title = QStringLiteral("曲 ") + QString::fromLatin1(argv[2]);
        run.started = QDateTime::currentDateTimeUtc();
        run.played = 20;
        run.right = i % 21;
        run.tempo = 50;
        run.wrongNotes = {i % 20 + 1};
        if (!store.addRun(run)) {
            std::fprintf(stderr, "write %d: %s\n", i, qPrintable(store.lastError()));
            return 1;
        }
        std::printf("committed %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
