/*
 * Runs the panel where a single note is edited through lists and a lyric box. A click on the grid
 * goes through cellClicked() to loadnote(), which copies the record into the edit buffer and sets
 * the lists to match. Each list has a handler that writes its choice back to the buffer, whether
 * the user or select() made that choice. The score itself is only read here. fillLists() has to
 * run before the lists offer anything, and the key signature chosen in cmbupdown is kept in the
 * buffer and used whenever a pitch is worked out.
 */
#include "editorpanel.h"

#include "score/scorefile.h"

#include "pitch.h"
#include "score/fumendata.h"
#include "view/gridops.h"
#include "view/notegrid.h"
#include "view/twips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>

namespace kelvitan {

namespace {

constexpr double kPanelPoints = 9.0;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(gothicFont(kPanelPoints));
    label->setGeometry(geometry);
    return label;
}

QComboBox* makeList(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(false);
    box->setFont(gothicFont(kPanelPoints));
    box->setGeometry(geometry);
    return box;
}

// The lists are narrower than their longest items; the drop-down shows them whole.
void fill(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
    // Adding items to an empty box makes the first one current; -1 takes that back, so nothing
    // looks chosen yet.
    box->setCurrentIndex(-1);
    box->setMaxVisibleItems(static_cast<int>(items.size())); // at most 22: no scrolling
    QAbstractItemView* view = box->view();
    const int scrollBar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    // Room for the widest item, a scroll bar and the frame on both sides.
    view->setMinimumWidth(view->sizeHintForColumn(0) + scrollBar + 2 * view->frameWidth());
}

} // namespace

EditorPanel::EditorPanel(QWidget* parent, Score& score, GridOps& grid)
    : QObject(parent), score_(score), grid_(grid) {
    makeLabel(parent, "Label10", QStringLiteral("ト音記号の横の＃♭数"),
              fromTwips(120, 0, 1812, 252));
    cmbupdown_ = makeList(parent, "cmbupdown", fromTwips(120, 240, 1215, 276));
    makeLabel(parent, "Label6", QStringLiteral("音階"), fromTwips(960, 5160, 612, 252));
    cmbonkai_ = makeList(parent, "cmbonkai", fromTwips(1440, 5040, 1572, 276));
    makeLabel(parent, "Label7", QStringLiteral("音符"), fromTwips(960, 5520, 612, 252));
    cmbonpu_ = makeList(parent, "cmbonpu", fromTwips(1440, 5400, 1572, 276));
    makeLabel(parent, "Label8", QStringLiteral("＃♭"), fromTwips(960, 5880, 612, 252));
    cmbupdownL_ = makeList(parent, "cmbupdownL", fromTwips(1440, 5760, 612, 276));
    makeLabel(parent, "Label9", QStringLiteral("歌詞"), fromTwips(960, 6240, 612, 252));
    txtsong_ = new QLineEdit(parent);
    txtsong_->setObjectName(QStringLiteral("txtsong"));
    txtsong_->setFont(gothicFont(kPanelPoints));
    txtsong_->setGeometry(fromTwips(1440, 6120, 1692, 264));
    // A lyric as long as a score file keeps loads and is stored back whole.
    txtsong_->setMaxLength(kMaxLyricChars);

    // activated comes only from the user's own choice, not from setCurrentIndex(), so filling the
    // lists runs no handler.
    for (QComboBox* box : {cmbupdown_, cmbonkai_, cmbonpu_, cmbupdownL_})
        connect(box, &QComboBox::activated, this, [this, box] { runClick(box); });
    connect(&grid_.grid(), &NoteGrid::cellClicked, this, &EditorPanel::cellClicked);
}

// Items go in in table order, because the handlers use a list's index directly as the index into
// the same table.
void EditorPanel::fillLists() {
    QStringList items;
    for (const auto& sig : keySignatures())
        items << sig.text;
    fill(cmbupdown_, items);

    items.clear();
    for (const auto& text : pitchItemTexts())
        items << text;
    fill(cmbonkai_, items);

    items.clear();
    for (const auto& value : noteValues())
        items << value.text;
    fill(cmbonpu_, items);

    items.clear();
    for (const auto& a : accidentals())
        items << a.text;
    fill(cmbupdownL_, items);
}

// Chooses an item from code. setCurrentIndex() does not emit activated, so the handler is called
// here, even if the index did not change.
void EditorPanel::select(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    runClick(box);
}

void EditorPanel::runClick(QComboBox* box) {
    if (box == cmbonkai_)
        onkaiClick();
    else if (box == cmbonpu_)
        onpuClick();
    else if (box == cmbupdownL_)
        updownLClick();
    else if (box == cmbupdown_)
        updownClick();
}

void EditorPanel::cellClicked(int row, int col) {
    // Note cells are columns 1 to 16 of rows 0 to 2; clicks elsewhere are ignored.
    if (row < 0 || row > 2 || col < 1 || col > 16)
        return;
    // With fumenno 33, row 1 and column 3 give 33 + 16 + 2 = 51.
    const int noteindex = score_.fumenno + 16 * row + (col - 1);
    // During a practice run the cells count from the current note and can
    // reach past the store; no record exists there.
    if (!Fumen::inRange(noteindex))
        return;
    loadnote(noteindex, row, col);
}

// Makes a record the selected note. An index outside the store changes nothing, so the previous
// selection stays.
void EditorPanel::loadnote(int noteindex, int row, int col) {
    if (!Fumen::inRange(noteindex))
        return;
    const FumenData& note = score_.fumen.at(noteindex);
    buffer_.txtonpu = note.onpu();
    buffer_.txtlong = note.longcode();
    buffer_.txtfuten = note.futen();
    buffer_.txtupdown = note.updown();
    txtsong_->setText(note.song());
    buffer_.txtno = QString::number(noteindex);

    // Each select() runs a handler that writes the buffer again, and the next call already reads
    // the result. The order of the three therefore matters, and the buffer must be filled before
    // the first.
    select(cmbonkai_, onkaiindex(buffer_.txtonpu, buffer_.txtupdown, buffer_.txtfumenupdown));
    select(cmbonpu_, noteValueItemFor(buffer_.txtlong, buffer_.txtfuten, buffer_.txtonpu));
    select(cmbupdownL_, accidentalItemFor(buffer_.txtupdown));

    grid_.clearselect();
    grid_.markselect(row, col);
    // Edit reads this position to find the next cell.
    buffer_.selrow = row;
    buffer_.selcol = col;
}

// The pitch depends on the list item, the key signature and the accidental together, so it has to
// be worked out again when the accidental changes.
void EditorPanel::onkaiClick() {
    buffer_.txtonpu =
        pitchForItem(cmbonkai_->currentIndex(), buffer_.txtfumenupdown, buffer_.txtupdown);
}

void EditorPanel::onpuClick() {
    const int item = cmbonpu_->currentIndex();
    // With nothing chosen the index is -1, and the buffer keeps its values.
    if (item < 0 || item >= kNoteValueItems)
        return;
    const NoteValue& value = noteValues()[static_cast<std::size_t>(item)];
    if (value.rest)
        buffer_.txtonpu.clear();
    buffer_.txtfuten = value.futen;
    buffer_.txtlong = value.longcode;
    // A rest also moves the pitch list to its first item. That runs onkaiClick(), which sets
    // txtonpu once more from that item.
    if (value.rest)
        select(cmbonkai_, 0);
}

void EditorPanel::updownLClick() {
    const int item = cmbupdownL_->currentIndex();
    if (item >= 0 && item < kAccidentalItems)
        buffer_.txtupdown = accidentals()[static_cast<std::size_t>(item)].code;
    // Comes after the new code is stored, because onkaiClick() reads txtupdown.
    onkaiClick();
}

// Stores only the key code. The pitch in the buffer stays until onkaiClick() next runs.
void EditorPanel::updownClick() {
    const int item = cmbupdown_->currentIndex();
    if (item >= 0 && item < kKeySignatureItems)
        buffer_.txtfumenupdown = keySignatures()[static_cast<std::size_t>(item)].code;
}

} // namespace kelvitan
