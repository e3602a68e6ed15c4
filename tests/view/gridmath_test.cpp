/*
 * Checks the arithmetic that maps note numbers to cells, length codes to bar widths, and cells to
 * and from rectangles in twips. Rows count from 0 and columns from 1, and a page is 3 rows of 16,
 * or 48 notes. The tests share no state.
 */
#include <gtest/gtest.h>

#include "view/gridmath.h"

namespace kelvitan {
namespace {

TEST(GridMath, NotecellFollowsTheRing) {
    struct Case {
        int n;
        GridCell cell;
    };
    // Note 49 returns to the first cell. For 1000, (1000 - 1) % 48 is 39, which is 2 rows of 16
    // and 7 more, so row 2, column 8.
    const Case cases[] = {{1, {0, 1}},   {16, {0, 16}},  {17, {1, 1}},   {32, {1, 16}},
                          {33, {2, 1}},  {48, {2, 16}},  {49, {0, 1}},   {65, {1, 1}},
                          {96, {2, 16}}, {1000, {2, 8}}, {1008, {2, 16}}};
    for (const Case& c : cases)
        EXPECT_EQ(notecell(c.n), c.cell) << "note " << c.n;
}

TEST(GridMath, RingAndPageAgreeOnEveryPageOrigin) {
    // Origins are 1, 49 and so on to 961, each one above a multiple of 48; only from such an
    // origin do page cell and ring cell coincide.
    for (int origin = 1; origin <= 961; origin += kPageNotes)
        for (int row = 0; row < kGridRows; ++row)
            for (int col = 1; col <= kGridCols; ++col)
                ASSERT_EQ(notecell(pageIndex(origin, row, col)), (GridCell{row, col}))
                    << "origin " << origin;
}

TEST(GridMath, BarWidthFromLengthCode) {
    struct Case {
        const char* code;
        double twips;
    };
    // The width is 1230 twips divided by the code's number, so 04 gives 1230 / 4 = 307.5 and 03
    // gives 410.
    const Case cases[] = {{"01", 1230.0},
                          {"02", 615.0},
                          {"04", 307.5},
                          {"08", 153.75},
                          {"16", 76.875},
                          {"32", 38.4375},
                          {"4 ", 307.5},
                          {"1 ", 1230.0},
                          // no number above 0: drawn as a quarter
                          {"00", 307.5},
                          {"0x", 307.5},
                          {"  ", 307.5},
                          {"", 307.5},
                          {"-4", 307.5},
                          // a number outside the six codes still gets its width
                          {"03", 410.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(barWidthTwips(QString::fromUtf8(c.code)), c.twips)
            << "code '" << c.code << "'";
}

TEST(GridMath, LabelRectangles) {
    // The rows are not evenly spaced: row 1 lies 1560 twips below row 0, but row 2 lies 1680 below
    // row 1, so the Song label of row 2 is at 600 + 1560 + 1680 = 3840.
    EXPECT_EQ(labelRectTwips(GridLabel::Song, 0, 1), QRectF(120, 600, 612, 372));
    EXPECT_EQ(labelRectTwips(GridLabel::Onpu, 1, 2), QRectF(720, 2520, 612, 372));
    EXPECT_EQ(labelRectTwips(GridLabel::Bar, 2, 16), QRectF(9120, 4560, 612, 372));
    EXPECT_EQ(labelRectTwips(GridLabel::Bar, 1, 3, 1230.0), QRectF(1320, 2880, 1230, 372));
    EXPECT_EQ(labelRectTwips(GridLabel::Song, 2, 16), QRectF(9120, 3840, 612, 372));
    EXPECT_TRUE(labelRectTwips(GridLabel::Onpu, 3, 1).isNull());
    EXPECT_TRUE(labelRectTwips(GridLabel::Onpu, 0, 17).isNull());
}

TEST(GridMath, HitTestOnNoteLabels) {
    struct Case {
        double x, y;
        std::optional<GridCell> cell;
    };
    // Right and bottom edges are outside: column 16 starts at 9120 and is 612 wide, so 9731 hits
    // and 9732 misses.
    const Case cases[] = {
        {120, 960, GridCell{0, 1}},  // top left corner is inside
        {719, 1331, GridCell{0, 1}}, // last twip of column 1 before the overlap
        {720, 1000, GridCell{0, 2}}, // the 12-twip overlap goes to the later column
        {731, 1000, GridCell{0, 2}},
        {9731, 4571, GridCell{2, 16}}, // bottom right of the last cell
        {5000, 2600, GridCell{1, 9}},
        {119, 1000, std::nullopt},  // left of the grid
        {9732, 4300, std::nullopt}, // right of column 16
        {500, 959, std::nullopt},   // lyric label above
        {500, 1332, std::nullopt},  // bar below
        {500, 2000, std::nullopt},  // between rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteLabelAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

} // namespace
} // namespace kelvitan
