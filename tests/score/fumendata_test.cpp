/*
 * Tests the note records of a score: fields keep a fixed width, the table tolerates bad positions,
 * and two lookups turn length and key signature codes into numbers, with 0 for codes they do not
 * accept.
 */
#include "score/fumendata.h"

#include <gtest/gtest.h>

namespace kelvitan {
namespace {

TEST(FitField, PadsAndCutsByCharacters) {
    struct Case {
        QString value;
        int width;
        QString expected;
    } cases[] = {
        {"", 1, " "}, {"4", 2, "4 "}, {"123", 2, "12"}, {"", 2, "  "}, {"らく", 1, "ら"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitField(c.value, c.width), c.expected) << c.value.toStdString();
}

TEST(FumenData, SettersKeepFieldWidths) {
    FumenData r;
    r.setOnpu("");
    r.setLongcode("4");
    r.setFuten("12");
    r.setUpdown("");
    EXPECT_EQ(r.onpu(), " ");
    EXPECT_EQ(r.longcode(), "4 ");
    EXPECT_EQ(r.futen(), "1");
    EXPECT_EQ(r.updown(), " ");
    // The constructor pads and cuts as the setters do.
    EXPECT_EQ(FumenData("Q", "123", "", "", "ら"), FumenData("Q", "12", " ", " ", "ら"));
}

TEST(FumenData, EmptyRecordIsAWholeRest) {
    const FumenData r;
    EXPECT_EQ(r.onpu(), " ");
    EXPECT_EQ(r.longcode(), "01");
    EXPECT_EQ(r.futen(), " ");
    EXPECT_EQ(r.updown(), " ");
    EXPECT_EQ(r.song(), "");
    EXPECT_TRUE(r.isRest());
}

TEST(Fumen, ClearfumenTouchesOnlyPitchLengthAndLyricOfNotes1To1000) {
    const FumenData filled("Q", "08", "1", "2", "ら");
    Fumen f;
    for (int i : {0, 1, 500, 1000, 1001, 1024})
        f.set(i, filled);
    f.clearfumen();
    // The third and fourth fields survive the clearing.
    const FumenData cleared(" ", "01", "1", "2", "");
    for (int i : {1, 500, 1000})
        EXPECT_EQ(f.at(i), cleared) << i;
    for (int i : {0, 1001, 1024})
        EXPECT_EQ(f.at(i), filled) << i;
    EXPECT_EQ(f.at(2), FumenData());
}

TEST(Fumen, OutOfRangeAccessIsHarmless) {
    Fumen f;
    const FumenData filled("Q", "08", "1", "2", "ら");
    for (int i : {-1, 1025, -2147483647 - 1, 2147483647})
        f.set(i, filled);
    // Positions 0 and 1024 are valid ends of the table. Finding them still empty shows that the
    // refused writes were not moved to the nearest valid place.
    for (int i : {-1, 1025, 0, 1024})
        EXPECT_EQ(f.at(i), FumenData()) << i;
}

TEST(LengthNumber, OnlyPositiveDecimalCodes) {
    struct Case {
        const char* code;
        // A blank after the digit is padding and is accepted, while one before it gives 0.
        int n;
    } cases[] = {{"01", 1}, {"32", 32}, {"4 ", 4}, {"99", 99}, {"00", 0},
                 {"0x", 0}, {"x8", 0},  {"  ", 0}, {" 4", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(lengthNumber(c.code), c.n) << c.code;
}

TEST(KeysigIndex, ExactCodesOnly) {
    struct Case {
        const char* code;
        // Nothing is trimmed or changed in case: "S1 " and "f2" both give 0.
        int index;
    } cases[] = {{"S1", 1}, {"S4", 4}, {"F1", 5}, {"F2", 6}, {"F4", 8},
                 {"", 0},   {"  ", 0}, {"f2", 0}, {"S5", 0}, {"S1 ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(keysigIndex(QString(c.code)), c.index) << c.code;
    // The table is indexed by the same number that keysigIndex returns.
    EXPECT_EQ(kKeysigCodes[6], u"F2");
}

} // namespace
} // namespace kelvitan
