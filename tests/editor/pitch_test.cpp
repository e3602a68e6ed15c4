/*
 * Pins down the tables behind the editor's lists of key signatures, pitches and note lengths. A
 * pitch is stored as one character, and the 36 characters from 1 to M rise by semitones in
 * keyboard order, while the pitch list holds only the rest, item 0, and the white keys, items 1 to
 * 21. pitchForItem turns an item into a character by adding the shifts of signature and
 * accidental; onkaiindex leads from a character to an item.
 */
#include "editor/pitch.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kelvitan {
namespace {

QStringList toList(const std::vector<QString>& v) {
    return QStringList(v.begin(), v.end());
}

TEST(KeySignatureTable, ItemsAndKeysAgreeWithTheListing) {
    struct Row {
        const char* text;
        const char* code;
        std::vector<int> items;
        QStringList keys;
    };
    // Items rise through the list, but keys follow the order in which the signature gains its
    // notes. S2 has every C and F as items 1, 4, 8, 11, 15, 18, while its keys give the F sharps
    // 7, O, X before the C sharps 2, R, H. Both are compared element by element, so order counts.
    const std::vector<Row> rows = {
        {"なし", "", {}, {}},
        {"＃", "S1", {4, 11, 18}, {"7", "O", "X"}},
        {"＃＃", "S2", {1, 4, 8, 11, 15, 18}, {"7", "O", "X", "2", "R", "H"}},
        {"＃＃＃",
         "S3",
         {1, 4, 5, 8, 11, 12, 15, 18, 19},
         {"7", "O", "X", "2", "R", "H", "9", "A", "V"}},
        {"＃＃＃＃",
         "S4",
         {1, 2, 4, 5, 8, 9, 11, 12, 15, 16, 18, 19},
         {"7", "O", "X", "2", "R", "H", "9", "A", "V", "4", "Y", "K"}},
        {"♭", "F1", {7, 14, 21}, {"Q", "D", "N"}},
        {"♭♭", "F2", {3, 7, 10, 14, 17, 21}, {"Q", "D", "N", "4", "Y", "K"}},
        {"♭♭♭",
         "F3",
         {3, 6, 7, 10, 13, 14, 17, 20, 21},
         {"Q", "D", "N", "4", "Y", "K", "9", "A", "V"}},
        {"♭♭♭♭",
         "F4",
         {2, 3, 6, 7, 9, 10, 13, 14, 16, 17, 20, 21},
         {"Q", "D", "N", "4", "Y", "K", "9", "A", "V", "2", "R", "H"}},
    };
    // Stops the test on a mismatch, because the loop would index past the end of a shorter table.
    ASSERT_EQ(keySignatures().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& sig = keySignatures()[i];
        SCOPED_TRACE(rows[i].code);
        EXPECT_EQ(sig.text, QString::fromUtf8(rows[i].text));
        EXPECT_EQ(sig.code, QLatin1String(rows[i].code));
        EXPECT_EQ(sig.items, rows[i].items);
        EXPECT_EQ(toList(sig.keys), rows[i].keys);
        EXPECT_EQ(keySignatureIndex(sig.code), static_cast<int>(i));
    }
    // Codes match exactly: lower case, blanks and unknown codes fall back to index 0, which is
    // also the row without a signature.
    EXPECT_EQ(keySignatureIndex(QStringLiteral("s1")), 0);
    EXPECT_EQ(keySignatureIndex(QStringLiteral("  ")), 0);
    EXPECT_EQ(keySignatureIndex(QStringLiteral("S5")), 0);
}

// Text, natural key, key one position up and one down, with no signature.
TEST(PitchList, TextsAndKeysOfEveryItem) {
    struct Row {
        const char* text;
        const char* natural;
        const char* up;
        const char* down;
    };
    // The row number is the item number. A step is a semitone, not a list item: ミ in item 3 goes
    // up from 5 to 6, already the key of ﾌｧ in item 4. An empty string means no key lies there, as
    // below item 1 and above item 21; the rest stays blank under either accidental.
    const Row rows[kPitchItems] = {
        {"休符", " ", " ", " "},         {"ド（低音部）", "1", "2", ""},
        {"レ（低音部）", "3", "4", "2"}, {"ミ（低音部）", "5", "6", "4"},
        {"ﾌｧ（低音部）", "6", "7", "5"}, {"ソ（低音部）", "8", "9", "7"},
        {"ラ（低音部）", "0", "Q", "9"}, {"シ（低音部）", "W", "E", "Q"},
        {"ド（中音部）", "E", "R", "W"}, {"レ（中音部）", "T", "Y", "R"},
        {"ミ（中音部）", "U", "I", "Y"}, {"ﾌｧ（中音部）", "I", "O", "U"},
        {"ソ（中音部）", "P", "A", "O"}, {"ラ（中音部）", "S", "D", "A"},
        {"シ（中音部）", "F", "G", "D"}, {"ド（高音部）", "G", "H", "F"},
        {"レ（高音部）", "J", "K", "H"}, {"ミ（高音部）", "L", "Z", "K"},
        {"ﾌｧ（高音部）", "Z", "X", "L"}, {"ソ（高音部）", "C", "V", "X"},
        {"ラ（高音部）", "B", "N", "V"}, {"シ（高音部）", "M", "", "N"},
    };
    for (int item = 0; item < kPitchItems; ++item) {
        const Row& r = rows[item];
        SCOPED_TRACE(item);
        EXPECT_EQ(pitchItemTexts()[static_cast<std::size_t>(item)], QString::fromUtf8(r.text));
        EXPECT_EQ(pitchForItem(item, QString(), QString()), QLatin1String(r.natural));
        EXPECT_EQ(pitchForItem(item, QString(), QStringLiteral("1")), QLatin1String(r.up));
        EXPECT_EQ(pitchForItem(item, QString(), QStringLiteral("2")), QLatin1String(r.down));
    }
}

TEST(PitchList, SignatureAndAccidentalShifts) {
    struct Case {
        int item;
        const char* keysig;
        const char* accidental;
        const char* pitch;
    };
    // The two shifts add up from the item's white key. Item 1 is key 1; S2 raises it to 2 and a
    // sharp to 3. Item 21 under F1 drops from M to N, and a flat takes it to B. Empty means the
    // sum left the keyboard, blank a rest or an item outside the list.
    const Case cases[] = {
        {4, "S1", "", "7"},                        // F raised
        {4, "S1", " ", "7"},                       // a blank flag is no accidental
        {1, "S2", "1", "3"},                       // sharp on a raised note: two up
        {1, "S2", "2", "1"},                       // flat cancels the signature
        {1, "", "2", ""},                          // below the lowest key
        {1, "F1", "2", ""},  {1, "F4", "2", ""},   // F4 lowers D, not C
        {2, "F4", "2", "1"},                       // lowered D, flattened again
        {7, "F1", "", "Q"},  {14, "F1", "1", "F"}, // sharp cancels the flat signature
        {21, "", "1", ""},                         // above the highest key
        {21, "S4", "1", ""}, {21, "F1", "2", "B"}, {4, "s1", "", "6"}, // codes are case-sensitive
        {4, "XX", "", "6"},  // any other code is no signature
        {0, "S1", "1", " "}, // the rest item
        {-1, "", "", " "},   // no item selected
        {22, "", "", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.item << " " << c.keysig << " [" << c.accidental << "]");
        EXPECT_EQ(pitchForItem(c.item, QLatin1String(c.keysig), QLatin1String(c.accidental)),
                  QLatin1String(c.pitch));
    }
}

TEST(Onkaiindex, StoredKeyToPitchItem) {
    struct Case {
        const char* pitch;
        const char* accidental;
        const char* keysig;
        int item;
    };
    // Here the shifts are taken off: 7 under S1 steps down to 6, item 4, and Q with a flat steps
    // up to W, item 7. Item 0 stands both for a rest and for text that is not one known key.
    const Case cases[] = {
        {"7", " ", "S1", 4},
        {"Q", "2", "", 7},
        {"q", " ", "F1", 7},
        {"D", " ", "F1", 14},
        {"2", " ", "", 1}, // black key the signature does not explain: the white key below
        {"7", " ", "", 4},
        {"6", " ", "S1", 4},
        {"W", "1", "F1", 6},
        {"M", " ", "", 21},
        {" ", " ", "", 0},
        {"", "", "", 0},
        {"&", " ", "", 0},
        {"QW", " ", "", 0},
        // Pushed past the ends of the key table: the nearest key.
        {"2", "1", "S2", 1},
        {"1", "1", "", 1},
        {"N", "2", "F1", 21},
        {"M", "2", "", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch << " [" << c.accidental << "] " << c.keysig);
        EXPECT_EQ(onkaiindex(QString::fromLatin1(c.pitch), QLatin1String(c.accidental),
                             QLatin1String(c.keysig)),
                  c.item);
    }
}

TEST(NoteValueList, ItemOfAStoredLength) {
    struct Case {
        const char* longcode;
        const char* futen;
        const char* onpu;
        int item;
    };
    // A blank onpu asks for a rest, but only undotted rests down to the eighth exist, as items 11
    // to 14. So 02 with a dot gives note item 2, and a blank 16 gives item 7. The whole note has
    // no dotted item and ignores the dot. An unknown length counts as a quarter note, item 3 or
    // dotted 4, even with a blank onpu.
    const Case cases[] = {
        {"01", " ", " ", 11}, {"01", "1", " ", 11}, {"01", " ", "E", 0}, {"01", "1", "E", 0},
        {"02", "1", " ", 2},  {"02", " ", " ", 12}, {"02", " ", "E", 1}, {"02", "1", "E", 2},
        {"04", "1", " ", 4},  {"04", " ", " ", 13}, {"04", " ", "E", 3}, {"08", "1", "E", 6},
        {"08", " ", " ", 14}, {"08", "", "E", 5},   {"16", "1", "E", 8}, {"16", " ", " ", 7},
        {"16", " ", "E", 7},  {"32", "1", " ", 10}, {"32", " ", " ", 9}, {"32", " ", "E", 9},
        {"7 ", " ", "E", 3},  {"7 ", "1", " ", 4},  {"  ", " ", " ", 3}, {"4 ", " ", "E", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "[" << c.longcode << "][" << c.futen << "][" << c.onpu << "]");
        EXPECT_EQ(noteValueItemFor(QLatin1String(c.longcode), QLatin1String(c.futen),
                                   QLatin1String(c.onpu)),
                  c.item);
    }
}

TEST(NoteValueList, ItemsWriteTheirCodes) {
    const auto& v = noteValues();
    EXPECT_EQ(v[0].text, QStringLiteral("全音符"));
    EXPECT_EQ(v[8].text, QStringLiteral("付点16分音符"));
    // The dot is kept out of longcode: a dotted sixteenth is code 16 with futen 1.
    EXPECT_EQ(v[8].longcode, QStringLiteral("16"));
    EXPECT_EQ(v[8].futen, QStringLiteral("1"));
    EXPECT_EQ(v[14].text, QStringLiteral("８分休符"));
    EXPECT_TRUE(v[14].rest);
    EXPECT_EQ(v[14].longcode, QStringLiteral("08"));
    for (int i = 0; i < kNoteValueItems; ++i)
        EXPECT_EQ(v[static_cast<std::size_t>(i)].rest, i >= 11) << i;
    EXPECT_EQ(accidentalItemFor(QStringLiteral("1")), 1);
    EXPECT_EQ(accidentalItemFor(QStringLiteral("2")), 2);
    EXPECT_EQ(accidentalItemFor(QStringLiteral(" ")), 0);
    EXPECT_EQ(accidentalItemFor(QStringLiteral("3")), 0);
}

} // namespace
} // namespace kelvitan
