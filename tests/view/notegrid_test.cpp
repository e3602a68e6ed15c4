#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "gridfixture.h"

namespace kelvitan {
namespace {

class NoteGridTest : public ::testing::Test, protected testing::GridFixture {
  protected:
    void SetUp() override {
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    // A point given in window twips, in the widget's pixels.
    static QPoint at(double xTwips, double yTwips) {
        return QPointF((xTwips - kGridLeftTwips) / kTwipsPerPixel,
                       (yTwips - kGridTopTwips) / kTwipsPerPixel)
            .toPoint();
    }
    static double left(int col) { return 120.0 + 600.0 * (col - 1); }
    // Pixels inside a row 0 label of the column (its top at `top`) close to colour c.
    static int countNear(const QImage& image, int col, double top, const QColor& c) {
        const QRect r =
            QRectF(at(left(col) + 45, top + 45), at(left(col) + 567, top + 327)).toAlignedRect();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                         std::abs(p.blue() - c.blue()) <
                     120;
            }
        return n;
    }
};

TEST_F(NoteGridTest, CoversTheGridArea) {
    EXPECT_EQ(NoteGrid::placement(), QRect(0, 40, 653, 289));
    EXPECT_EQ(grid.size(), NoteGrid::placement().size());
}

TEST_F(NoteGridTest, ClickOnANoteLabelNamesItsCell) {
    QSignalSpy spy(&grid, &NoteGrid::cellClicked);
    const GridCell cells[] = {{0, 1}, {0, 16}, {1, 7}, {2, 1}, {2, 16}};
    for (const GridCell& c : cells) {
        spy.clear();
        QTest::mouseClick(&grid, Qt::LeftButton, {},
                          NoteGrid::noteLabelCentre(c.row, c.col).toPoint());
        ASSERT_EQ(spy.count(), 1) << c.row << "," << c.col;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.row);
        EXPECT_EQ(spy.at(0).at(1).toInt(), c.col);
    }
    // the 12-twip overlap of columns 1 and 2 belongs to column 2
    spy.clear();
    QTest::mouseClick(&grid, Qt::LeftButton, {}, at(725, 1100));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 2);
}

TEST_F(NoteGridTest, OtherClicksSelectNothing) {
    QSignalSpy spy(&grid, &NoteGrid::cellClicked);
    QTest::mouseClick(&grid, Qt::LeftButton, {}, at(400, 700));   // lyric label
    QTest::mouseClick(&grid, Qt::LeftButton, {}, at(400, 1500));  // length bar
    QTest::mouseClick(&grid, Qt::LeftButton, {}, at(9780, 1100)); // right of column 16
    QTest::mouseClick(&grid, Qt::RightButton, {}, NoteGrid::noteLabelCentre(0, 1).toPoint());
    // pressed on one cell, released on another
    QTest::mousePress(&grid, Qt::LeftButton, {}, NoteGrid::noteLabelCentre(0, 1).toPoint());
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, NoteGrid::noteLabelCentre(0, 3).toPoint());
    EXPECT_EQ(spy.count(), 0);
}

// The picture follows the cell states: bar widths, the selection's red.
TEST_F(NoteGridTest, PaintingShowsTheCellStates) {
    for (int k = 1; k <= 16; ++k)
        score.fumen.set(k, FumenData("Q", "16", " ", " ", ""));
    score.fumen.set(2, FumenData("W", "01", " ", " ", ""));
    score.fumen.set(3, FumenData("E", "32", " ", " ", ""));
    score.onpusu = 16;
    ops.showpage(1);
    ops.markselect(0, 5);
    const QImage img = grid.grab().toImage();
    const QColor teal(0, 128, 128), red(255, 0, 0);
    auto pixel = [&](double xTwips, double yTwips) { return img.pixelColor(at(xTwips, yTwips)); };

    const double barMid = 1320 + 186;
    EXPECT_EQ(pixel(120 + 40, barMid), teal);     // inside the 76.875-twip bar
    EXPECT_NE(pixel(120 + 300, barMid), teal);    // beyond it
    EXPECT_EQ(pixel(1620, barMid), teal);         // the whole-note bar of column 2 reaches column 3
    EXPECT_NE(pixel(2200, barMid), teal);         // and ends at 720 + 1230
    EXPECT_EQ(pixel(2520 + 30, 970), red);        // selected note label, near its corner
    EXPECT_NE(pixel(1920 + 30, 970), red);        // its neighbour shows no red
    EXPECT_NE(pixel(2520 + 30, 970 + 1560), red); // nor the same column of row 1
}

// The marker is a green frame on the note label's border; a wrong note shows its
// border and both texts in blue. Neither covers the pitch character.
TEST_F(NoteGridTest, PaintingShowsTheMarkerAndTheWrongMarks) {
    for (int k = 1; k <= 16; ++k)
        score.fumen.set(k, FumenData("W", "04", " ", " ", QStringLiteral("あ")));
    score.onpusu = 16;
    ops.showpage(1);
    const QImage plain = grid.grab().toImage();
    ops.marknext(7);
    ops.markwrong(9);
    const QImage img = grid.grab().toImage();
    auto pixel = [&](double xTwips, double yTwips) { return img.pixelColor(at(xTwips, yTwips)); };

    EXPECT_EQ(pixel(left(7), 960 + 186), NoteGrid::kNextGreen);   // left border
    EXPECT_EQ(pixel(left(7) + 300, 960), NoteGrid::kNextGreen);   // top border
    EXPECT_NE(pixel(left(6) + 300, 960), NoteGrid::kNextGreen);   // not on its neighbour
    EXPECT_EQ(pixel(left(9) + 300, 960), NoteGrid::kWrongBlue);   // the wrong note's border
    EXPECT_GT(countNear(img, 9, 960, NoteGrid::kWrongBlue), 10);  // its pitch character
    EXPECT_GT(countNear(img, 9, 600, NoteGrid::kWrongBlue), 10);  // its lyric
    EXPECT_EQ(countNear(plain, 9, 960, NoteGrid::kWrongBlue), 0); // blue only when marked
    // Inside the frame the pitch character is drawn as without the marker.
    const QRect inside =
        QRectF(at(left(7) + 45, 960 + 45), at(left(7) + 567, 960 + 327)).toAlignedRect();
    EXPECT_EQ(img.copy(inside), plain.copy(inside));
}

// A played note looks played whether or not a wrong key fell on it first: red lyric,
// no pitch character; the wrong mark stays in its blue frame.
TEST_F(NoteGridTest, APlayedWrongNoteKeepsThePlayedLook) {
    for (int k = 1; k <= 16; ++k)
        score.fumen.set(k, FumenData("W", "04", " ", " ", QStringLiteral("あ")));
    score.onpusu = 16;
    ops.showpage(1);
    ops.markwrong(9);
    ops.markwrong(10);
    ops.markcursor(0, 9);  // played after the wrong key
    ops.markcursor(0, 11); // played right
    const QImage img = grid.grab().toImage();
    const QColor red = NoteGrid::kMarkRed, blue = NoteGrid::kWrongBlue;
    struct {
        int col;
        bool played, wrong;
    } cells[] = {{9, true, true}, {10, false, true}, {11, true, false}, {12, false, false}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(countNear(img, c.col, 600, red) > 10, c.played);              // lyric
        EXPECT_EQ(countNear(img, c.col, 600, blue) > 10, c.wrong && !c.played); // lyric
        EXPECT_EQ(countNear(img, c.col, 960, blue) > 10, c.wrong && !c.played); // pitch
        EXPECT_EQ(countNear(img, c.col, 960, red), 0);                          // no pitch
        EXPECT_EQ(img.pixelColor(at(left(c.col) + 300, 960)) == blue, c.wrong); // frame
    }
}

} // namespace
} // namespace kelvitan
