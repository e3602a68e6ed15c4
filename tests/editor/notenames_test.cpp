#include "editor/notenames.h"

#include <gtest/gtest.h>

using namespace kelvitan;

TEST(NoteNames, KeysAreNamedAsWritten) {
    struct Case {
        const char* onpu;
        const char* updown;
        const char* keysig;
        QString doremi;
        QString letters;
    };
    const Case cases[] = {
        {"1", " ", "", "ド", "C4"},
        {"0", " ", "", "ラ", "A4"},
        {"E", " ", "", "ド", "C5"},
        {"G", " ", "", "ド", "C6"}, // the highest C a score holds
        {"M", " ", "", "シ", "B6"}, // the highest key of all
        {"6", " ", "", "ファ", "F4"},
        // A black key: as a sharp unless the flag or the signature says flat.
        {"7", " ", "", "ファ♯", "F♯4"},
        {"7", "1", "", "ファ♯", "F♯4"},
        {"7", "2", "", "ソ♭", "G♭4"},
        {"7", " ", "S1", "ファ♯", "F♯4"},
        {"Q", " ", "F1", "シ♭", "B♭4"},
        {"Q", " ", "", "ラ♯", "A♯4"},
        {"R", " ", "F4", "レ♭", "D♭5"},
        // A written natural under a signature is a white key named plainly; a
        // flat written on a white key keeps its spelling.
        {"W", " ", "", "シ", "B4"},
        {"W", "2", "", "ド♭", "C♭5"},
        {"I", "1", "", "ミ♯", "E♯5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onpu) + "/" + c.updown + "/" + c.keysig);
        EXPECT_EQ(noteName(c.onpu, c.updown, c.keysig, NoteNaming::Doremi), c.doremi);
        EXPECT_EQ(noteName(c.onpu, c.updown, c.keysig, NoteNaming::Letters), c.letters);
    }
}

TEST(NoteNames, RestsAndUnknownCharactersHaveNone) {
    for (const char* onpu : {" ", "", "?", "QQ"})
        EXPECT_TRUE(noteName(onpu, " ", "", NoteNaming::Doremi).isEmpty()) << onpu;
}
