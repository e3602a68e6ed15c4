#pragma once

#include "interchange/melody.h"

#include <QDialog>
#include <vector>

class QTableWidget;

namespace kelvitan {

// What the user chose: the melody's track and the tracks that play along.
struct TrackChoice {
    int melody = -1; // -1: cancelled
    std::vector<int> accompaniment;
};

// The tracks of an imported file that can be the melody, one row each (name, channel,
// instrument, notes, range; a written score's parts by name, instrument, notes, range),
// with the likely melody selected; a check box per row says whether the track plays along
// (of the melody's own track, its other voices). Tracks that can only accompany (drums)
// have rows that cannot be selected.
class TrackDialog final : public QDialog {
    Q_OBJECT
  public:
    TrackDialog(QWidget* owner, const MelodySource& source, const std::vector<int>& candidates,
                int preselected, const std::vector<int>& accompanying = {});
    // The track index of the selected row, -1 when none is.
    int chosenTrack() const;
    // The tracks whose box is checked, in file order.
    std::vector<int> checkedTracks() const;
    QTableWidget* list() const { return list_; }
    // The column of the "伴奏" check boxes; -1 when the dialog offers no accompaniment.
    int accompanimentColumn() const { return accompanimentColumn_; }

  private:
    QTableWidget* list_;
    std::vector<int> candidates_;
    std::vector<int> rows_; // track index of each row
    int accompanimentColumn_ = -1;
};

// Shows the dialog with the accompaniment column.
TrackChoice chooseTracksInDialog(QWidget* owner, const MelodySource& source,
                                 const std::vector<int>& candidates, int preselected,
                                 const std::vector<int>& accompanying);

// Shows the dialog; the chosen track index, or -1 when the user cancels.
int chooseTrackInDialog(QWidget* owner, const MelodySource& source,
                        const std::vector<int>& candidates, int preselected);

// "C4" for 60: the note name with the octave counted from middle C = 4.
QString noteName(int pitch);

// The instrument of a General MIDI program as the dialog shows it: its family and number.
QString programText(int program, bool drums);

} // namespace kelvitan
