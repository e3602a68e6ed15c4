#pragma once

#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "score/fumendata.h"
#include "support/fakes.h"
#include "view/gridmath.h"
#include "view/gridops.h"
#include "view/notegrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace kelvitan::testing {

// The window's part that the editor touches: a parent, the grid over a score,
// the panel and the commands, with scripted message boxes and busy states.
struct EditorFixture {
    QWidget parent;
    NoteGrid* grid = new NoteGrid(&parent);
    Score score;
    GridCursor cursor;
    GridOps ops{*grid, score, cursor};
    test::ScriptedPrompter prompter;
    bool modelRunning = false;
    bool practiceRunning = false;
    QPushButton* cmdmohan = new QPushButton(QStringLiteral("模範演奏"), &parent);
    EditorPanel panel{&parent, score, ops};
    EditCommands commands{&parent,
                          score,
                          ops,
                          panel,
                          prompter,
                          PerformanceState{[this] { return modelRunning; }, [this] { return practiceRunning; }},
                          cmdmohan};

    EditorFixture() {
        parent.resize(660, 450);
        cmdmohan->setEnabled(false);
        panel.fillLists();
        parent.show();
    }

    // Pitch characters of records 1.. in order, lyric "k" on record k.
    void setNotes(const QString& pitches) {
        for (int k = 1; k <= pitches.size(); ++k)
            score.fumen.set(k, FumenData(pitches.mid(k - 1, 1), QStringLiteral("04"),
                                         QStringLiteral(" "), QStringLiteral(" "),
                                         QString::number(k)));
        score.onpusu = static_cast<int>(pitches.size());
        ops.showpage(score.fumenno);
    }

    // Pitch characters of records 1 to count.
    QString pitches(int count) const {
        QString s;
        for (int k = 1; k <= count; ++k)
            s += score.fumen.at(k).onpu();
        return s;
    }

    void clickCell(int row, int col) {
        const QRectF r = labelRectTwips(GridLabel::Onpu, row, col);
        const QPoint at(static_cast<int>((r.center().x() - kGridLeftTwips) / kTwipsPerPixel),
                        static_cast<int>((r.center().y() - kGridTopTwips) / kTwipsPerPixel));
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    }

    // A user's choice: the item becomes current and the list reports it.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // The cells that carry the selection mark, as "row,col".
    QStringList marked() const {
        QStringList cells;
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                if (grid->cell(row, col).selected)
                    cells << QStringLiteral("%1,%2").arg(row).arg(col);
        return cells;
    }

    // The grid shows the page of fumenno afresh.
    bool gridShowsScore() const {
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col) {
                const FumenData& n = score.fumen.at(score.fumenno + 16 * row + col - 1);
                if (grid->cell(row, col).onpu != n.onpu() || grid->cell(row, col).song != n.song())
                    return false;
            }
        return true;
    }
};

} // namespace kelvitan::testing
