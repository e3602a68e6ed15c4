/*
 * Changes the score at the note selected last, through three buttons. Each command first checks
 * that no performance runs, takes the record number from the panel's edit buffer, changes the
 * records and the note count, then tells listeners which note was touched and redraws. The signal
 * for the single note therefore comes when the score is already changed but the grid still shows
 * the old notes, while scoreEdited() comes after the drawing. Edit also moves the selection on, so
 * that repeated presses walk through the score.
 */
#include "editcommands.h"

#include "editorpanel.h"
#include "midiapi/prompter.h"
#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/twips.h"

#include <QLineEdit>
#include <QPushButton>

namespace kelvitan {

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// Only the blank U+0020 is stripped: other spaces in a lyric are the user's.
QString stripBlanks(const QString& text) {
    // first and last bound a half-open range: " la " ends with 1 and 3 and gives "la". In a text
    // of blanks alone they meet, and the result is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

EditCommands::EditCommands(QWidget* parent, Score& score, GridOps& grid, EditorPanel& panel,
                           Prompter& prompter, PerformanceState busy, QPushButton* cmdmohan)
    : QObject(parent), score_(score), grid_(grid), panel_(panel), prompter_(prompter),
      busy_(std::move(busy)), cmdmohan_(cmdmohan) {
    cmdInsert_ =
        makeButton(parent, "cmdInsert", QStringLiteral("Insert"), fromTwips(3360, 5400, 855, 252));
    cmdDelete_ =
        makeButton(parent, "cmdDelete", QStringLiteral("Delete"), fromTwips(3360, 5760, 855, 252));
    cmdedit_ =
        makeButton(parent, "cmdedit", QStringLiteral("Edit"), fromTwips(3360, 6120, 855, 252));
    connect(cmdInsert_, &QPushButton::clicked, this, &EditCommands::insertClick);
    connect(cmdDelete_, &QPushButton::clicked, this, &EditCommands::deleteClick);
    connect(cmdedit_, &QPushButton::clicked, this, &EditCommands::editClick);
}

// Reports the reason itself, so callers just return. A callback that was not set counts as not
// running.
bool EditCommands::refused() {
    if (busy_.modelRunning && busy_.modelRunning()) {
        prompter_.report(QStringLiteral("模範演奏中です。この処理はキャンセルされます。"));
        return true;
    }
    if (busy_.practiceRunning && busy_.practiceRunning()) {
        prompter_.report(QStringLiteral("演奏中です。この処理はキャンセルされます。"));
        return true;
    }
    return false;
}

// The index in txtno when it names a record that can hold a note.
std::optional<int> EditCommands::selectedNote() const {
    // An empty txtno fails the conversion, so nothing happens before the first selection. The
    // number may lie past the last note; the callers deal with that.
    bool ok = false;
    const int n = panel_.buffer().txtno.toInt(&ok);
    if (!ok || n < 1 || n > kFumenLast)
        return std::nullopt;
    return n;
}

void EditCommands::redraw() {
    for (int row = 0; row < 3; ++row)
        grid_.clearrow(row);
    // The three rows show 48 records in a run, starting at fumenno, fumenno + 16 and fumenno + 32.
    for (int row = 0; row < 3; ++row)
        grid_.showrow(row, score_.fumenno + 16 * row);
    if (cmdmohan_)
        cmdmohan_->setEnabled(true);
    emit scoreEdited();
}

void EditCommands::insertClick() {
    grid_.clearselect();
    if (refused())
        return;
    // Below the limit there is room for the shift, which writes one record past the current last
    // note.
    if (score_.onpusu >= kMaxNotes)
        return;
    const auto n = selectedNote();
    if (!n)
        return;
    // With the selection past the end nothing moves, and the one new empty
    // note is the record after the last.
    for (int i = score_.onpusu; i >= *n; --i)
        score_.fumen.set(i + 1, score_.fumen.at(i));
    // The copying ran from the end down, so no record was overwritten before it had moved: with 4
    // notes and n = 2, records 4, 3, 2 went to 5, 4, 3, and 2 is now free.
    score_.fumen.set(*n, FumenData());
    ++score_.onpusu;
    emit noteInserted(*n);
    redraw();
}

void EditCommands::deleteClick() {
    grid_.clearselect();
    if (refused())
        return;
    if (score_.onpusu == 0)
        return;
    const auto n = selectedNote();
    if (!n)
        return;
    // Closes the gap from the front: with 4 notes and n = 2, records 3, 4, 5 go to 2, 3, 4.
    for (int i = *n; i <= score_.onpusu; ++i)
        score_.fumen.set(i, score_.fumen.at(i + 1));
    // Must come before the count drops, as onpusu still names the record to empty.
    score_.fumen.set(score_.onpusu, FumenData());
    --score_.onpusu;
    emit noteDeleted(*n);
    redraw();
}

// Unlike Insert and Delete, a refused Edit leaves the selection mark in place, since clearselect()
// comes only after the change.
void EditCommands::editClick() {
    if (refused())
        return;
    const auto n = selectedNote();
    if (!n)
        return;
    const EditBuffer& b = panel_.buffer();
    score_.fumen.set(*n, FumenData(stripBlanks(b.txtonpu), stripBlanks(b.txtlong),
                                   stripBlanks(b.txtfuten), stripBlanks(b.txtupdown),
                                   stripBlanks(panel_.txtsong()->text())));
    // Writing past the end stretches the score to that record: with 4 notes, an edit at 7 makes 7,
    // and records 5 and 6 count as they stand.
    if (*n > score_.onpusu)
        score_.onpusu = *n;
    emit noteReplaced(*n);
    redraw();
    grid_.clearselect();

    // On the last cell of the grid, and on the last record, which has no next
    // note, Edit ends with nothing selected; the view does not page.
    EditBuffer& sel = panel_.buffer();
    const bool lastCell = sel.selrow >= 2 && sel.selcol >= 16;
    if (lastCell || *n >= kFumenLast)
        return;
    // Goes one cell on, from column 16 to column 1 of the next row.
    if (sel.selcol < 16) {
        ++sel.selcol;
    } else {
        sel.selcol = 1;
        ++sel.selrow;
    }
    // Loads the next record into the buffer and marks its cell, ready for the next Edit.
    panel_.loadnote(*n + 1, sel.selrow, sel.selcol);
}

} // namespace kelvitan
