// Saves the editor panel with its four lists dropped down beside it:
//   editor_screenshot [output.png]
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "midiapi/prompter.h"
#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/notegrid.h"

using namespace kelvitan;

int main(int argc, char** argv) {
    // Set before QApplication is built, which reads it to choose the platform plugin. A value from
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QStringLiteral(KELVITAN_SOURCE_DIR "/screenshots/editor.png");

    QWidget central;
    central.resize(653, 440);
    NoteGrid grid(&central);
    Score score;
    GridCursor cursor;
    GridOps ops(grid, score, cursor);
    MessageBoxPrompter prompter(&central);
    QPushButton cmdmohan(QStringLiteral("模範演奏"), &central);
    cmdmohan.setGeometry(480, 360, 90, 20);
    EditorPanel panel(&central, score, ops);
    EditCommands commands(&central, score, ops, panel, prompter, PerformanceState{}, &cmdmohan);
    panel.fillLists();

    const QString keys = QStringLiteral("EETTUUT IIOOPPA");
    const QString lyrics = QStringLiteral("きらきらひかるおそらのほしよ");
    // Records count from 1 and string positions from 0, hence k - 1. The blank at position 8
    // becomes a rest, and record 15 gets an empty lyric because the lyrics have 14 characters.
    for (int k = 1; k <= keys.size(); ++k)
        score.fumen.set(k, FumenData(keys.mid(k - 1, 1), QStringLiteral("04"), QStringLiteral(" "),
                                     QStringLiteral(" "), lyrics.mid(k - 1, 1)));
    score.onpusu = static_cast<int>(keys.size());
    // Comes before loadnote, which reads the stored key through the signature: with one sharp, the
    // "O" of record 11 loads as an F without an accidental.
    panel.selectKeySignature(1);
    ops.showpage(1);
    central.show();
    panel.loadnote(11, 0, 11);
    app.processEvents();

    const QPixmap window = central.grab();
    QList<QPixmap> popups;
    for (QComboBox* box :
         {panel.cmbupdown(), panel.cmbonkai(), panel.cmbonpu(), panel.cmbupdownL()}) {
        // A popup is a window of its own and missing from the grab of central, so each is opened,
        // given time to paint, grabbed and closed before the next.
        box->showPopup();
        app.processEvents();
        popups << box->view()->window()->grab();
        box->hidePopup();
    }

    // Adds a gap of 10 pixels for each image; the tallest image sets the height.
    int width = window.width() + 10;
    int height = window.height();
    for (const QPixmap& p : popups) {
        width += p.width() + 10;
        height = std::max(height, p.height());
    }
    QPixmap canvas(width, height);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, window);
    int x = window.width() + 10;
    for (const QPixmap& p : popups) {
        painter.drawPixmap(x, 0, p);
        x += p.width() + 10;
    }
    // Painting has to end before the pixmap is saved.
    painter.end();

    // Saving does not create folders, so the target folder is made first.
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!canvas.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("saved %s (list font %s)\n", qPrintable(out),
                qPrintable(QFontInfo(panel.cmbonkai()->font()).family()));
    return 0;
}
