/*
 * Lets the user pick the melody's track from a table and, when accompaniment is on offer, tick the
 * tracks that play along. The constructor merges both lists of track indexes into rows_, sorted,
 * and fills one table row for each entry. From then on a row number means nothing outside the
 * dialog: chosenTrack() and checkedTracks() turn it back into a track index through rows_. The two
 * functions at the end run the dialog modally and read these answers only after it was accepted.
 */
#include "trackdialog.h"

#include "interchange/melodychoice.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace kelvitan {

// The octave is pitch / 12 - 1, so 61 gives "C#4", 0 gives "C-1" and 127 gives "G9". A pitch
// outside 0 to 127 gives "-", which the dialog relies on for a track without notes.
QString noteName(int pitch) {
    static const std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};
    if (pitch < 0 || pitch > 127)
        return QStringLiteral("-");
    return QStringLiteral("%1%2")
        .arg(QLatin1String(names[static_cast<std::size_t>(pitch % 12)]))
        .arg(pitch / 12 - 1);
}

// Drums win over the program number. Programs are stored from 0 and shown from 1, so program 0
// reads "(1)".
QString programText(int program, bool drums) {
    if (drums)
        return QStringLiteral("ドラム");
    if (program < 0 || program > 127)
        return QStringLiteral("指定なし");
    return QStringLiteral("%1 (%2)").arg(instrumentFamily(program)).arg(program + 1);
}

// The indexes in candidates and accompanying must be valid for source.tracks, as they are used
// without a check. A track may stand in both lists. An empty accompanying leaves the check box
// column out.
TrackDialog::TrackDialog(QWidget* owner, const MelodySource& source,
                         const std::vector<int>& candidates, int preselected,
                         const std::vector<int>& accompanying)
    : QDialog(owner), candidates_(candidates) {
    rows_ = candidates;
    // Adds the tracks that are not rows yet: candidates {2, 0} with accompanying {0, 9} end up as
    // rows {0, 2, 9} once sorted.
    for (int t : accompanying)
        if (std::find(rows_.begin(), rows_.end(), t) == rows_.end())
            rows_.push_back(t);
    std::sort(rows_.begin(), rows_.end());
    const bool withAccompaniment = !accompanying.empty();
    setObjectName(QStringLiteral("trackdialog"));
    // A written score has parts and instruments, a MIDI file tracks and channels.
    const bool parts = source.scoreParts;
    setWindowTitle(parts ? QStringLiteral("パートの選択") : QStringLiteral("トラックの選択"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(parts ? QStringLiteral("練習する旋律のパートを選んでください。")
                                       : QStringLiteral("練習する旋律のトラックを選んでください。"),
                                 this));

    QStringList headers = parts ? QStringList{QStringLiteral("パート名"), QStringLiteral("楽器"),
                                              QStringLiteral("音符数"), QStringLiteral("音域")}
                                : QStringList{QStringLiteral("トラック名"),
                                              QStringLiteral("チャンネル"), QStringLiteral("音色"),
                                              QStringLiteral("音符数"), QStringLiteral("音域")};
    // Read before the extra header is appended, the size is the index that header will get: 4 for
    // parts, 5 for tracks.
    accompanimentColumn_ = withAccompaniment ? int(headers.size()) : -1;
    if (withAccompaniment)
        headers << QStringLiteral("伴奏");
    list_ = new QTableWidget(static_cast<int>(rows_.size()), int(headers.size()), this);
    list_->setObjectName(QStringLiteral("tracklist"));
    list_->setHorizontalHeaderLabels(headers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const int index = rows_[static_cast<std::size_t>(row)];
        const MelodyTrack& t = source.tracks[static_cast<std::size_t>(index)];
        const bool melodyRow =
            std::find(candidates.begin(), candidates.end(), index) != candidates.end();
        // The limits start outside the valid pitches, so the first counted note sets both. If none
        // is counted they stay at 128 and -1, and the range reads "-～-".
        int notes = 0, low = 128, high = -1;
        for (const MelodyNote& n : t.notes)
            if (n.pitch >= 0) {
                ++notes;
                low = std::min(low, n.pitch);
                high = std::max(high, n.pitch);
            }
        const QString label = trackLabel(source, index);
        const QString name = label.isEmpty() ? QStringLiteral("（名前なし）") : label;
        const QString range = QStringLiteral("%1～%2").arg(noteName(low), noteName(high));
        const QString instrument =
            parts && !t.instrument.isEmpty() ? t.instrument : programText(t.program, t.drums);
        // The cells must keep the order of the headers above. Channels are stored from 0 and shown
        // from 1, and a negative one shows as "-".
        const QStringList cells =
            parts
                ? QStringList{name, instrument, QString::number(notes), range}
                : QStringList{name,
                              t.channel >= 0 ? QString::number(t.channel + 1) : QStringLiteral("-"),
                              instrument, QString::number(notes), range};
        for (int col = 0; col < cells.size(); ++col) {
            auto* cell = new QTableWidgetItem(cells[col]);
            // Only the selectable flag goes: the row cannot be chosen as the melody, but it stays
            // enabled and is not greyed.
            if (!melodyRow)
                cell->setFlags(cell->flags() & ~Qt::ItemIsSelectable);
            list_->setItem(row, col, cell);
        }
        if (withAccompaniment) {
            auto* box = new QTableWidgetItem;
            const bool can =
                std::find(accompanying.begin(), accompanying.end(), index) != accompanying.end();
            // A track that cannot accompany gets a dead box, which stays unchecked.
            box->setFlags(can ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::NoItemFlags);
            // The melody's own track plays along only with its other voices (a left hand).
            const bool on = can && (index != preselected || !t.otherVoices.empty());
            // These are starting values only. Selecting another row later does not change the
            // boxes.
            box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            list_->setItem(row, accompanimentColumn_, box);
        }
        // If preselected is not among the rows, nothing is selected here.
        if (index == preselected)
            list_->selectRow(row);
    }
    list_->resizeColumnsToContents();
    list_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(list_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The height grows by 30 for each row up to ten: three rows give 210, ten or more give 420.
    resize(600, 120 + 30 * std::min<int>(static_cast<int>(rows_.size()), 10));
}

int TrackDialog::chosenTrack() const {
    const auto rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return -1;
    const int index = rows_[static_cast<std::size_t>(row)];
    // Accompaniment rows are not selectable to begin with; the test here makes sure that only a
    // candidate is ever returned.
    return std::find(candidates_.begin(), candidates_.end(), index) != candidates_.end() ? index
                                                                                         : -1;
}

// Walks the rows from the top, and as rows_ is sorted the result is in ascending track order.
// Without the check box column it is empty.
std::vector<int> TrackDialog::checkedTracks() const {
    std::vector<int> out;
    if (accompanimentColumn_ < 0)
        return out;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const QTableWidgetItem* box = list_->item(row, accompanimentColumn_);
        if (box && box->checkState() == Qt::Checked)
            out.push_back(rows_[static_cast<std::size_t>(row)]);
    }
    return out;
}

// A cancelled dialog gives a default TrackChoice, with melody -1 and no accompaniment, whatever
// was ticked.
TrackChoice chooseTracksInDialog(QWidget* owner, const MelodySource& source,
                                 const std::vector<int>& candidates, int preselected,
                                 const std::vector<int>& accompanying) {
    TrackDialog dialog(owner, source, candidates, preselected, accompanying);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.chosenTrack(), dialog.checkedTracks()};
}

// Leaves accompanying at its empty default, so no check boxes appear. An accepted dialog with no
// candidate row selected gives -1 as well.
int chooseTrackInDialog(QWidget* owner, const MelodySource& source,
                        const std::vector<int>& candidates, int preselected) {
    TrackDialog dialog(owner, source, candidates, preselected);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return dialog.chosenTrack();
}

} // namespace kelvitan
