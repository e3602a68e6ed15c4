/*
 * Holds the keyboard layout to a table written out by hand. Each row is looked up by virtual-key
 * code, by key index and by pitch character, and the results must agree with each other and with
 * the key table. A second test feeds codes and characters outside the layout, which must give no
 * key.
 */
#include "sound/keylayout.h"

#include <gtest/gtest.h>

using namespace kelvitan;

// key, virtual-key code, key index, staff step (0: the space bar has none)
struct LayoutRow {
    char key;
    int vk;
    int index;
    int step;
};

// Indexes rise by semitone, so two neighbours can share a staff step, and 12 indexes make 7 steps:
// index 0 has step 1, index 12 step 8, index 24 step 15.
static const LayoutRow kLayout[] = {
    {'1', 0x31, 0, 1},   {'2', 0x32, 1, 1},   {'3', 0x33, 2, 2},   {'4', 0x34, 3, 2},
    {'5', 0x35, 4, 3},   {'6', 0x36, 5, 4},   {'7', 0x37, 6, 4},   {'8', 0x38, 7, 5},
    {'9', 0x39, 8, 5},   {'0', 0x30, 9, 6},   {'Q', 0x51, 10, 6},  {'W', 0x57, 11, 7},
    {'E', 0x45, 12, 8},  {'R', 0x52, 13, 8},  {'T', 0x54, 14, 9},  {'Y', 0x59, 15, 9},
    {'U', 0x55, 16, 10}, {'I', 0x49, 17, 11}, {'O', 0x4F, 18, 11}, {'P', 0x50, 19, 12},
    {'A', 0x41, 20, 12}, {'S', 0x53, 21, 13}, {'D', 0x44, 22, 13}, {'F', 0x46, 23, 14},
    {'G', 0x47, 24, 15}, {'H', 0x48, 25, 15}, {'J', 0x4A, 26, 16}, {'K', 0x4B, 27, 16},
    {'L', 0x4C, 28, 17}, {'Z', 0x5A, 29, 18}, {'X', 0x58, 30, 18}, {'C', 0x43, 31, 19},
    {'V', 0x56, 32, 19}, {'B', 0x42, 33, 20}, {'N', 0x4E, 34, 20}, {'M', 0x4D, 35, 21},
    {' ', 0x20, 36, 0},
};

TEST(KeyLayout, EveryKeyItsIndexPitchAndStaffStep) {
    const KeyTable table = makeKeyTable();
    // Entry 0 stays empty; key index i is found at entry i + 1.
    EXPECT_TRUE(table[0].keyChar.isEmpty());
    EXPECT_TRUE(table[0].staffStep.isEmpty());
    for (const auto& row : kLayout) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(keyIndexOfVirtualKey(row.vk), row.index);
        const auto [upper, lower] = pitchCharsOf(row.index);
        EXPECT_EQ(upper, QChar::fromLatin1(row.key));
        EXPECT_EQ(lower, QChar::fromLatin1(row.key).toLower());
        if (row.index < kSpaceKeyIndex) {
            EXPECT_EQ(keyIndexOfPitch(QChar::fromLatin1(row.key)), row.index);
            EXPECT_EQ(keyIndexOfPitch(QChar::fromLatin1(row.key).toLower()), row.index);
            EXPECT_EQ(table[row.index + 1].keyChar, QString(QChar::fromLatin1(row.key)));
            EXPECT_EQ(table[row.index + 1].staffStep, QString::number(row.step));
        }
    }
}

TEST(KeyLayout, KeysOutsideTheLayoutPlayNothing) {
    for (int vk : {0x1B, 0x60, 0x61, 0x25, 0x10, 0x0D, 0x5B, 0})
        EXPECT_FALSE(keyIndexOfVirtualKey(vk)) << vk;
    // A blank is no pitch here, although the space bar's code 0x20 does give index 36.
    for (QChar c : {QChar(u' '), QChar(u'!'), QChar(u'あ'), QChar(u'-'), QChar()})
        EXPECT_FALSE(keyIndexOfPitch(c)) << int(c.unicode());
}
