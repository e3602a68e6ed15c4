#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>

namespace kelvitan {

// Everything one cell shows; the painting reads only this.
struct CellState {
    QString song;
    QString onpu;
    QString bar;       // the bar never shows text, but clearrow empties it too
    QColor songColor;  // text colours
    QColor onpuColor;
    bool selected = false;   // the note label's red background shows
    double barTwips = 612.0; // width of the length bar
};

// The 3 x 16 cells of lyric, note and length labels, at their twip positions.
class NoteGrid final : public QWidget {
    Q_OBJECT
  public:
    explicit NoteGrid(QWidget* parent = nullptr);

    // row 0 to 2, col 1 to 16 (clamped: no caller can leave the 48 cells)
    CellState& cell(int row, int col);
    const CellState& cell(int row, int col) const;
    QColor buttonTextColor() const;

  signals:
    // A click on a note label.
    void cellClicked(int row, int col);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::array<CellState, 48> cells_;
};

} // namespace kelvitan
