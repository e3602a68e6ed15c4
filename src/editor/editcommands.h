#pragma once

#include "view/busy.h"

#include <QObject>
#include <optional>

class QPushButton;
class QWidget;

namespace kelvitan {

class EditorPanel;
class GridOps;
class Prompter;
struct Score;

// Insert, Delete and Edit at the note selected last; all three refuse while a
// performance runs.
class EditCommands final : public QObject {
    Q_OBJECT
  public:
    // Creates the three buttons as children of parent. cmdmohan may be null.
    EditCommands(QWidget* parent, Score& score, GridOps& grid, EditorPanel& panel,
                 Prompter& prompter, PerformanceState busy, QPushButton* cmdmohan);

    void insertClick();
    void deleteClick();
    void editClick();

    QPushButton* cmdInsert() const { return cmdInsert_; }
    QPushButton* cmdDelete() const { return cmdDelete_; }
    QPushButton* cmdedit() const { return cmdedit_; }

  signals:
    // Insert, Delete or Edit changed the score and redrew it.
    void scoreEdited();
    // Just before the redraw: what moved, for marks that follow the notes.
    void noteInserted(int n); // notes n onward moved one up
    void noteDeleted(int n);  // notes after n moved one down
    void noteReplaced(int n); // nothing moved

  private:
    bool refused();
    std::optional<int> selectedNote() const;
    void redraw();

    Score& score_;
    GridOps& grid_;
    EditorPanel& panel_;
    Prompter& prompter_;
    PerformanceState busy_;
    QPushButton* cmdmohan_;
    QPushButton* cmdInsert_;
    QPushButton* cmdDelete_;
    QPushButton* cmdedit_;
};

} // namespace kelvitan
