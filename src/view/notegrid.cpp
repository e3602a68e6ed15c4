#include "notegrid.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "twips.h"

namespace kelvitan {

namespace {

int cellIndex(int row, int col) {
    row = std::clamp(row, 0, kGridRows - 1);
    col = std::clamp(col, 1, kGridCols);
    return row * kGridCols + (col - 1);
}

// Pixels of the marker's frame; half of it lies outside the note label.
constexpr int kNextFrameWidth = 3;
// The timing tick, in twips: 3 by 8 pixels.
constexpr double kTickWidthTwips = 45.0;
constexpr double kTickHeightTwips = 120.0;

// From window twips to this widget's pixels; fractions are kept.
QRectF toWidgetPixels(const QRectF& t) {
    return {(t.x() - kGridLeftTwips) / kTwipsPerPixel, (t.y() - kGridTopTwips) / kTwipsPerPixel,
            t.width() / kTwipsPerPixel, t.height() / kTwipsPerPixel};
}

} // namespace

NoteGrid::NoteGrid(QWidget* parent) : QWidget(parent) {
    const QColor text = buttonTextColor();
    for (CellState& c : cells_) {
        c.songColor = text;
        c.onpuColor = text;
    }
    setGeometry(placement());
}

QRect NoteGrid::placement() {
    return fromTwips(kGridLeftTwips, kGridTopTwips, kGridWidthTwips, kGridHeightTwips);
}

CellState& NoteGrid::cell(int row, int col) {
    return cells_[cellIndex(row, col)];
}
const CellState& NoteGrid::cell(int row, int col) const {
    return cells_[cellIndex(row, col)];
}

QColor NoteGrid::buttonTextColor() const {
    return palette().color(QPalette::ButtonText);
}

QPointF NoteGrid::noteLabelCentre(int row, int col) {
    return toWidgetPixels(labelRectTwips(GridLabel::Onpu, row, col)).center();
}

void NoteGrid::setPitchLabel(std::function<QString(int)> label) {
    pitchLabel_ = std::move(label);
    update();
}

QString NoteGrid::pitchText(const CellState& c) const {
    // A rest's blank and a played note's emptied label stay as they are.
    if (!pitchLabel_ || c.note <= 0 || c.onpu.trimmed().isEmpty())
        return c.onpu;
    const QString name = pitchLabel_(c.note);
    return name.isEmpty() ? c.onpu : name;
}

void NoteGrid::updateRow(int row) {
    if (row < 0 || row >= kGridRows)
        return;
    const QRectF top = toWidgetPixels(labelRectTwips(GridLabel::Song, row, 1));
    const QRectF bottom = toWidgetPixels(labelRectTwips(GridLabel::Bar, row, 1));
    update(QRectF(0, top.top(), width(), bottom.bottom() - top.top())
               .toAlignedRect()
               .adjusted(0, -1, 0, 1));
}

void NoteGrid::updateCell(int row, int col) {
    if (!validCell(row, col))
        return;
    const QRectF r = toWidgetPixels(labelRectTwips(GridLabel::Song, row, col))
                         .united(toWidgetPixels(labelRectTwips(GridLabel::Onpu, row, col)));
    const int m = 1 + kNextFrameWidth / 2; // the marker reaches past the label
    update(r.toAlignedRect().adjusted(-m, -m, m, m));
}

void NoteGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Between the notes of the model performance only one cell is repainted:
    // cells outside the region are skipped, their text is the costly part.
    const QRectF dirty = QRectF(event->rect()).adjusted(-2, -2, 2, 2);
    const auto touches = [&dirty](GridLabel label, int row, int col, double width = 612.0) {
        return toWidgetPixels(labelRectTwips(label, row, col, width)).intersects(dirty);
    };
    const QFont songFont = gothicFont(9.75);
    const QFont onpuFont = gothicFont(14.25);
    const QPen border(palette().color(QPalette::WindowText), 0); // cosmetic: one pixel
    QPen wrongBorder(kWrongBlue, 2);
    wrongBorder.setCosmetic(true);
    QPen nextFrame(kNextGreen, kNextFrameWidth);
    nextFrame.setCosmetic(true);
    nextFrame.setJoinStyle(Qt::MiterJoin);
    constexpr auto align = Qt::AlignHCenter | Qt::AlignTop;
    // A played note keeps its red texts, wrong or not: the played state must stay in
    // sight, and the blue frame still tells that a wrong key fell on it.
    const auto wrongText = [](const CellState& c, const QColor& own) {
        return c.wrong && own != kMarkRed ? kWrongBlue : own;
    };

    // Shapes are laid out in twips; a bar of 20.5 pixels keeps its half pixel.
    p.scale(1.0 / kTwipsPerPixel, 1.0 / kTwipsPerPixel);
    p.translate(-kGridLeftTwips, -kGridTopTwips);

    // The passage tint first: everything else is drawn over it. It spans the
    // column step, so neighbouring cells of a passage join into one band.
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 1; col <= kGridCols; ++col) {
            if (!cell(row, col).passage)
                continue;
            const QRectF top = labelRectTwips(GridLabel::Song, row, col);
            const QRectF bottom = labelRectTwips(GridLabel::Bar, row, col);
            const QRectF band(top.left(), top.top(), kColumnStep, bottom.bottom() - top.top());
            if (toWidgetPixels(band).intersects(dirty))
                p.fillRect(band, kPassageTint);
        }
    }

    // Later columns are drawn over earlier ones, so a whole-note bar runs under
    // the bar of the next column.
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 1; col <= kGridCols; ++col) {
            if (!touches(GridLabel::Bar, row, col, cell(row, col).barTwips))
                continue;
            const QRectF r = labelRectTwips(GridLabel::Bar, row, col, cell(row, col).barTwips);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillRect(r, kBarTeal);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(border);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    }
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 1; col <= kGridCols; ++col) {
            if (!touches(GridLabel::Onpu, row, col))
                continue;
            const QRectF r = labelRectTwips(GridLabel::Onpu, row, col);
            if (cell(row, col).selected) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.fillRect(r, kMarkRed);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
            p.setBrush(Qt::NoBrush);
            p.setPen(cell(row, col).wrong ? wrongBorder : border);
            p.drawRect(r);
            if (cell(row, col).next) {
                // Centred on the border, so the pitch character inside stays clear.
                p.setPen(nextFrame);
                p.drawRect(r);
            }
            if (const TickGrade t = cell(row, col).tick; t != TickGrade::None) {
                // A short upright stroke at the bottom of the label; the centre is on time.
                const QColor colour = t == TickGrade::Perfect ? kTickPerfect
                                      : t == TickGrade::Good  ? kTickGood
                                                              : kTickClose;
                const double reach = r.width() / 2 - kTickWidthTwips;
                const double x = r.center().x() + cell(row, col).tickAt * reach;
                p.fillRect(QRectF(x - kTickWidthTwips / 2, r.bottom() - kTickHeightTwips,
                                  kTickWidthTwips, kTickHeightTwips),
                           colour);
            }
        }
    }

    // Text is drawn in pixels so that the fonts keep their point sizes.
    p.resetTransform();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 1; col <= kGridCols; ++col) {
            const CellState& c = cell(row, col);
            if (!c.onpu.isEmpty() && touches(GridLabel::Onpu, row, col)) {
                const QString text = pitchText(c);
                const QRectF r = toWidgetPixels(labelRectTwips(GridLabel::Onpu, row, col));
                QFont f = onpuFont;
                // A note name ("ファ♯", "B♭4") must stay inside the label's border.
                const qreal room = r.width() - 6;
                while (f.pointSizeF() > 6 && QFontMetricsF(f).horizontalAdvance(text) > room)
                    f.setPointSizeF(f.pointSizeF() - 0.5);
                p.setFont(f);
                p.setPen(wrongText(c, c.onpuColor));
                p.drawText(r, f == onpuFont ? align : Qt::AlignCenter, text);
            }
            if (!c.song.isEmpty() && touches(GridLabel::Song, row, col)) {
                p.setFont(songFont);
                p.setPen(wrongText(c, c.songColor));
                p.drawText(toWidgetPixels(labelRectTwips(GridLabel::Song, row, col)), align,
                           c.song);
            }
        }
    }
}

std::optional<GridCell> NoteGrid::cellAt(QPointF pos) const {
    return noteLabelAt(pos.x() * kTwipsPerPixel + kGridLeftTwips,
                       pos.y() * kTwipsPerPixel + kGridTopTwips);
}

// A click is a press and a release on the same note label, with the left button.
void NoteGrid::mousePressEvent(QMouseEvent* event) {
    pressed_.reset();
    if (event->button() == Qt::LeftButton)
        pressed_ = cellAt(event->position());
    event->accept();
}

void NoteGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<GridCell> at = cellAt(event->position());
    const std::optional<GridCell> was = pressed_;
    pressed_.reset();
    event->accept();
    if (!at || !was || *at != *was)
        return;
    if (event->modifiers() & Qt::ShiftModifier)
        emit cellShiftClicked(at->row, at->col);
    else
        emit cellClicked(at->row, at->col);
}

} // namespace kelvitan
