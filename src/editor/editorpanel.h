#pragma once

#include "editbuffer.h"

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace kelvitan {

class GridOps;
struct Score;

// Note selection and the edit buffer: the four lists, their labels and the
// lyric box. Every list choice, by the user or by code, runs the list's
// handler, also when the same item is chosen again.
class EditorPanel final : public QObject {
    Q_OBJECT
  public:
    // Creates the controls as children of parent and listens to the grid's
    // note-cell clicks.
    EditorPanel(QWidget* parent, Score& score, GridOps& grid);

    // Start-up: fills the key-signature, pitch, note-value and accidental
    // lists in this order, with no item selected.
    void fillLists();

    // Loads note noteindex into the buffer and the lists, and marks the cell.
    void loadnote(int noteindex, int row, int col);

    // Selects an item and runs the list's handler, as a user's choice does.
    void select(QComboBox* box, int index);
    void selectKeySignature(int index) { select(cmbupdown_, index); }

    EditBuffer& buffer() { return buffer_; }
    const EditBuffer& buffer() const { return buffer_; }

    QComboBox* cmbupdown() const { return cmbupdown_; }
    QComboBox* cmbonkai() const { return cmbonkai_; }
    QComboBox* cmbonpu() const { return cmbonpu_; }
    QComboBox* cmbupdownL() const { return cmbupdownL_; }
    QLineEdit* txtsong() const { return txtsong_; }

  public slots:
    // A click on the note cell at row 0..2, column 1..16 of the current view;
    // a cell standing for an index past the last record is ignored.
    void cellClicked(int row, int col);

  private:
    void onkaiClick();
    void onpuClick();
    void updownLClick();
    void updownClick();
    void runClick(QComboBox* box);

    Score& score_;
    GridOps& grid_;
    EditBuffer buffer_;
    QComboBox* cmbupdown_;
    QComboBox* cmbonkai_;
    QComboBox* cmbonpu_;
    QComboBox* cmbupdownL_;
    QLineEdit* txtsong_;
};

} // namespace kelvitan
