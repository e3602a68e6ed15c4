#pragma once

#include "interchange/melody.h"

#include <QDialog>
#include <vector>

class QTableWidget;

namespace kelvitan {

// The tracks of an imported file that can be the melody, one row each (name, channel,
// instrument, notes, range; a written score's parts by name, instrument, notes, range),
// with the likely melody selected.
class TrackDialog final : public QDialog {
    Q_OBJECT
  public:
    TrackDialog(QWidget* owner, const MelodySource& source, const std::vector<int>& candidates,
                int preselected);
    // The track index of the selected row, -1 when none is.
    int chosenTrack() const;
    QTableWidget* list() const { return list_; }

  private:
    QTableWidget* list_;
    std::vector<int> candidates_;
};

// Shows the dialog; the chosen track index, or -1 when the user cancels.
int chooseTrackInDialog(QWidget* owner, const MelodySource& source,
                        const std::vector<int>& candidates, int preselected);

// "C4" for 60: the note name with the octave counted from middle C = 4.
QString noteName(int pitch);

// The instrument of a General MIDI program as the dialog shows it: its family and number.
QString programText(int program, bool drums);

} // namespace kelvitan
