// Fills one page the way a practice leaves it and saves the grid as a picture:
//   grid_screenshot [output.png]
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/notegrid.h"
#include "view/paging.h"

using namespace kelvitan;

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is built, so the variable must be set before it; a
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QStringLiteral(KELVITAN_SOURCE_DIR "/screenshots/grid.png");

    QWidget central;
    central.resize(653, 440); // the client area, 9795 x 6600 twips
    NoteGrid grid(&central);
    Score score;
    GridCursor cursor;
    GridOps ops(grid, score, cursor);
    Paging paging(&central, ops, score, PerformanceState{});

    const QString lyrics =
        QStringLiteral("かえるのうたがきこえてくるよくわっくわっくわっけろけろけろ"
                       "くわっくわっくわっあいうえおかきくけこさしす");
    const QString keys = QStringLiteral("QWERTYUIOP1234567890ASDFGHJKLZXCVBNM");
    const char* const codes[] = {"04", "04", "08", "16", "32", "02", "01", "04", "00", "08"};
    const int count = 44; // the page ends in row 2
    // Note k takes code k % 10, so note 10 wraps to the first code, and note 8 gets 00, which has
    // no length and is drawn as a quarter. Each seventh note is a rest with a blank pitch but
    // still has its lyric.
    for (int k = 1; k <= count; ++k) {
        const bool rest = k % 7 == 0;
        score.fumen.set(k, FumenData(rest ? QString(u' ') : keys.mid(k % 36, 1),
                                     QString::fromLatin1(codes[k % 10]),
                                     QString(k % 5 == 0 ? u'1' : u' '), QString(u' '),
                                     lyrics.mid(k - 1, 1)));
    }
    score.onpusu = count;
    ops.resetcursor();
    ops.showpage(1);
    // The played notes stop just before the first rest, note 7.
    for (int n = 1; n <= 6; ++n)
        ops.markplayed(n);
    // Row 1, column 4 is note 20 of this page.
    ops.markselect(1, 4);

    central.show();
    app.processEvents();
    // QPixmap::save creates no directories, so the target's folder must exist first.
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!central.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("saved %s\n", qPrintable(out));
    return 0;
}
