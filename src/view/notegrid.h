#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "gridmath.h"

namespace kelvitan {

// Where a key of a timed run came, shown under the note's pitch: the grade
// gives the colour.
enum class TickGrade : unsigned char { None, Perfect, Good, Close };

// Everything one cell shows; the painting reads only this.
struct CellState {
    QString song;
    QString onpu;
    QString bar;      // the bar never shows text, but clearrow empties it too
    QColor songColor; // text colours
    QColor onpuColor;
    bool selected = false;   // the note label's red background shows
    double barTwips = 612.0; // width of the length bar
    int note = 0;            // the index of the note the fill put here; 0 once emptied
    // Marks that belong to the note the cell shows, not to the cell: the fills
    // set them from the note's index (GridOps).
    bool next = false;    // the note to play now: a thick frame around the note label
    bool wrong = false;   // a wrong key fell on it: frame (and texts until played) in blue
    bool passage = false; // the note lies in the passage to drill: a light tint under all
    TickGrade tick = TickGrade::None;
    double tickAt = 0.0; // -1 (early, the window's edge) to 1 (late); 0 is on time
    friend bool operator==(const CellState&, const CellState&) = default;
};

// The 3 x 16 cells of lyric, note and length labels, painted at their twip
// positions. One widget covers the whole grid area; the main window places it
// at placement().
class NoteGrid final : public QWidget {
    Q_OBJECT
  public:
    explicit NoteGrid(QWidget* parent = nullptr);

    // Pixel geometry within the client area.
    static QRect placement();

    // row 0 to 2, col 1 to 16 (clamped: no caller can leave the 48 cells)
    CellState& cell(int row, int col);
    const CellState& cell(int row, int col) const;
    QColor buttonTextColor() const;

    // The centre of a cell's note label in widget pixels, where a click selects it.
    static QPointF noteLabelCentre(int row, int col);
    // What the note label shows instead of the pitch character, by note index;
    // empty (or no function) keeps the character. Text too wide for the label
    // is drawn smaller.
    void setPitchLabel(std::function<QString(int note)> label);

    // Repaints only what one row or one cell covers: between the notes of the
    // model performance a full repaint would delay the next note.
    void updateRow(int row);
    void updateCell(int row, int col);

    static inline const QColor kMarkRed{255, 0, 0};
    static inline const QColor kBarTeal{0, 128, 128};
    // Neither red of the grid: the marker must not read as selected or played.
    static inline const QColor kNextGreen{0, 160, 0};
    static inline const QColor kWrongBlue{0, 0, 255};
    static inline const QColor kTickPerfect{0, 170, 0};
    static inline const QColor kTickGood{150, 200, 0};
    static inline const QColor kTickClose{255, 140, 0};
    // Light enough that every other mark and the teal bars read over it.
    static inline const QColor kPassageTint{255, 238, 170};

  signals:
    // A click on a note label.
    void cellClicked(int row, int col);
    // A click on a note label with Shift held: it does not select.
    void cellShiftClicked(int row, int col);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::optional<GridCell> cellAt(QPointF pos) const;

    QString pitchText(const CellState& c) const;

    std::array<CellState, kPageNotes> cells_;
    std::optional<GridCell> pressed_;
    std::function<QString(int)> pitchLabel_;
};

} // namespace kelvitan
