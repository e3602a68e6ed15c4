/*
 * Tests how the editor panel translates between stored notes and its four lists, in both
 * directions. Loading a cell turns the stored key, the accidental flag and the key signature into
 * list items and works out the buffer anew; a list choice rewrites the buffer, and Edit stores it.
 * Neighbouring key characters are a half step apart, as "6", "7" and "8" are, and both signature
 * and accidental can shift a pitch item along them. The result depends on the signature in force,
 * so tests that need one select it before they load or choose.
 */
#include "editorfixture.h"

#include "editor/pitch.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <algorithm>

namespace kelvitan {
namespace {

using testing::EditorFixture;

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

TEST(EditorLists, EmptyUntilFilledThenNothingSelected) {
    // Built by hand, because the fixture's constructor already fills the lists.
    QWidget parent;
    NoteGrid grid(&parent);
    Score score;
    GridCursor cursor;
    GridOps ops(grid, score, cursor);
    EditorPanel panel(&parent, score, ops);
    QComboBox* lists[] = {panel.cmbupdown(), panel.cmbonkai(), panel.cmbonpu(), panel.cmbupdownL()};
    for (QComboBox* box : lists)
        EXPECT_EQ(box->count(), 0) << box->objectName().toStdString();

    panel.fillLists();
    // Same order as lists: signature, pitch, note value, accidental.
    const int counts[] = {9, 22, 15, 3};
    for (int i = 0; i < 4; ++i) {
        QComboBox* box = lists[i];
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->count(), counts[i]);
        // Qt makes the first item current when items enter an empty combo box, so filling has to
        // end with the choice cleared.
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_FALSE(box->isEditable());
        EXPECT_GE(box->view()->minimumWidth(), box->view()->sizeHintForColumn(0));
    }
    EXPECT_EQ(itemsOf(panel.cmbupdownL()),
              QStringList({QStringLiteral("なし"), QStringLiteral("＃"), QStringLiteral("♭")}));
    EXPECT_EQ(panel.cmbupdown()->itemText(8), QStringLiteral("♭♭♭♭"));
    EXPECT_EQ(panel.cmbonkai()->itemText(4), QStringLiteral("ﾌｧ（低音部）"));
    EXPECT_EQ(panel.cmbonpu()->itemText(7), QStringLiteral("16分音符"));
    // The combo is narrower than its widest item; the popup is not.
    EXPECT_GE(panel.cmbonkai()->view()->minimumWidth(),
              panel.cmbonkai()->fontMetrics().horizontalAdvance(QStringLiteral("ﾌｧ（高音部）")));

    const EditBuffer& b = panel.buffer();
    // Filling must not act like a user's choice, so no buffer field may be set yet.
    EXPECT_TRUE(b.txtonpu.isEmpty() && b.txtlong.isEmpty() && b.txtno.isEmpty() &&
                b.txtfumenupdown.isEmpty());
    EXPECT_EQ(b.selrow, 0);
    EXPECT_EQ(b.selcol, 0);

    for (const char* name : {"Label10", "cmbupdown", "Label6", "cmbonkai", "Label7", "cmbonpu",
                             "Label8", "cmbupdownL", "Label9", "txtsong"})
        EXPECT_NE(parent.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(parent.findChild<QLabel*>(QStringLiteral("Label10"))->text(),
              QStringLiteral("ト音記号の横の＃♭数"));
}

TEST(Loadnote, StoredNoteToListsAndBuffer) {
    struct Case {
        const char* name;
        FumenData note;
        // An empty code means no signature.
        const char* keysig;
        // Expected current items; pitch item 0 is the rest.
        int pitchItem, valueItem, accidentalItem;
        // Expected buffer fields. They can differ from the stored ones, since loading derives them
        // from the items it found.
        const char *onpu, *longcode, *futen, *updown;
    };
    auto note = [](const char* onpu, const char* longcode, const char* futen, const char* updown) {
        return FumenData(QLatin1String(onpu), QLatin1String(longcode), QLatin1String(futen),
                         QLatin1String(updown), QStringLiteral("ら"));
    };
    // An unreadable length becomes a quarter and keeps its dot, hence item 4. Rests have their own
    // items from whole to eighth, 11 to 14; shorter or dotted ones share the note items, such as 7
    // for a sixteenth. A "7" with neither signature nor flag to explain it loads as item 4, and
    // the buffer gets the plain "6". In the two pushed cases signature and accidental shift the
    // same way: item 1 under S2 with a sharp gives "3", two keys above "1".
    const Case cases[] = {
        {"empty record", FumenData(), "", 0, 11, 0, " ", "01", "", ""},
        {"dotted whole drops the dot", note("E", "01", "1", " "), "", 8, 0, 0, "E", "01", "", ""},
        {"dotted sixteenth", note("E", "16", "1", " "), "", 8, 8, 0, "E", "16", "1", ""},
        {"unknown length", note("E", "7", " ", " "), "", 8, 3, 0, "E", "04", "", ""},
        {"unknown length dotted", note("E", "ab", "1", " "), "", 8, 4, 0, "E", "04", "1", ""},
        {"lower case", note("q", "04", " ", " "), "F1", 7, 3, 0, "Q", "04", "", ""},
        {"whole rest", note(" ", "01", " ", " "), "", 0, 11, 0, " ", "01", "", ""},
        {"half rest", note(" ", "02", " ", " "), "", 0, 12, 0, " ", "02", "", ""},
        {"quarter rest", note(" ", "04", " ", " "), "", 0, 13, 0, " ", "04", "", ""},
        {"eighth rest", note(" ", "08", " ", " "), "", 0, 14, 0, " ", "08", "", ""},
        {"sixteenth rest", note(" ", "16", " ", " "), "", 0, 7, 0, " ", "16", "", ""},
        {"thirty-second rest", note(" ", "32", " ", " "), "", 0, 9, 0, " ", "32", "", ""},
        {"dotted quarter rest", note(" ", "04", "1", " "), "", 0, 4, 0, " ", "04", "1", ""},
        {"F sharp under S1", note("7", "04", " ", " "), "S1", 4, 3, 0, "7", "04", "", ""},
        {"F sharp read without signature", note("7", "04", " ", " "), "", 4, 3, 0, "6", "04", "",
         ""},
        {"unexplained black key", note("2", "04", " ", " "), "", 1, 3, 0, "1", "04", "", ""},
        {"flagged flat", note("Q", "08", " ", "2"), "", 7, 5, 2, "Q", "08", "", "2"},
        {"unknown character", note("&", "04", " ", " "), "", 0, 13, 0, " ", "04", "", ""},
        {"pushed below the table", note("2", "04", " ", "1"), "S2", 1, 3, 1, "3", "04", "", "1"},
        {"pushed above the table", note("N", "04", " ", "2"), "F1", 21, 3, 2, "B", "04", "", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        // Selected before the click, since the click reads the stored key through it.
        f.panel.selectKeySignature(keySignatureIndex(QLatin1String(c.keysig)));
        // Record 5 lies beyond the note count of 0, and a click loads it all the same.
        f.score.fumen.set(5, c.note);
        f.clickCell(0, 5);
        const EditBuffer& b = f.panel.buffer();
        EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), c.pitchItem);
        EXPECT_EQ(f.panel.cmbonpu()->currentIndex(), c.valueItem);
        EXPECT_EQ(f.panel.cmbupdownL()->currentIndex(), c.accidentalItem);
        EXPECT_EQ(b.txtonpu, QLatin1String(c.onpu));
        EXPECT_EQ(b.txtlong, QLatin1String(c.longcode));
        EXPECT_EQ(b.txtfuten, QLatin1String(c.futen));
        EXPECT_EQ(b.txtupdown, QLatin1String(c.updown));
        EXPECT_EQ(f.panel.txtsong()->text(), c.note.song());
        EXPECT_EQ(b.txtno, QStringLiteral("5"));
        EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,5")});
        EXPECT_EQ(b.selrow, 0);
        EXPECT_EQ(b.selcol, 5);
        EXPECT_EQ(f.score.fumen.at(5), c.note) << "loading changes no stored note";
    }
}

TEST(Loadnote, ClickCountsFromThePageOriginAndMovesTheMark) {
    EditorFixture f;
    f.setNotes(QStringLiteral("1234567890QWERTYUIOP"));
    f.clickCell(0, 3);
    // Record 1 + 16 + 2 - 1 = 18, whose pitch is the "I" in the string above.
    f.clickCell(1, 2);
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("18"));
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("I"));
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("1,2")});

    f.score.fumenno = 49;
    f.ops.showpage(49);
    // On this page the last cell is record 49 + 32 + 16 - 1 = 96.
    f.clickCell(2, 16);
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("96"));
}

TEST(Loadnote, CellsPastTheLastRecordAreIgnored) {
    EditorFixture f;
    f.score.fumenno = 977; // a practice position: the grid's last cell is record 1024
    f.clickCell(2, 16);
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("1024"));
    f.score.fumenno = 978;
    f.clickCell(0, 1);
    f.clickCell(2, 16); // 1025
    // The second click is ignored as a whole: buffer and mark stay with record 978 from the click
    // before.
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("978"));
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,1")});
}

TEST(ListChoices, RewriteTheBuffer) {
    EditorFixture f;
    EditBuffer& b = f.panel.buffer();

    EditorFixture::choose(f.panel.cmbupdownL(), 1); // no pitch item yet
    EXPECT_EQ(b.txtupdown, QStringLiteral("1"));
    // Without a pitch item the pitch is a rest, although the sharp is already noted.
    EXPECT_EQ(b.txtonpu, QStringLiteral(" "));

    EditorFixture::choose(f.panel.cmbupdownL(), 0);
    EditorFixture::choose(f.panel.cmbonkai(), 4);
    EXPECT_EQ(b.txtonpu, QStringLiteral("6"));
    EditorFixture::choose(f.panel.cmbupdown(), 1); // the signature rewrites no pitch
    EXPECT_EQ(b.txtfumenupdown, QStringLiteral("S1"));
    EXPECT_EQ(b.txtonpu, QStringLiteral("6"));
    EditorFixture::choose(f.panel.cmbonkai(), 4); // the same item again runs its handler
    // The handler now runs with S1 in force, so the F of item 4 goes up from "6" to "7".
    EXPECT_EQ(b.txtonpu, QStringLiteral("7"));
    EditorFixture::choose(f.panel.cmbupdownL(), 2); // the pitch follows the accidental
    // The sharp of the signature and the flat cancel out.
    EXPECT_EQ(b.txtonpu, QStringLiteral("6"));
    EditorFixture::choose(f.panel.cmbupdownL(), 1);
    // Two steps up from "6", one for the signature and one for the sharp.
    EXPECT_EQ(b.txtonpu, QStringLiteral("8"));

    EditorFixture::choose(f.panel.cmbonpu(), 13); // a rest item: the pitch becomes a rest
    EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), 0);
    EXPECT_EQ(b.txtonpu, QStringLiteral(" "));
    EXPECT_EQ(b.txtlong, QStringLiteral("04"));
    EditorFixture::choose(f.panel.cmbonpu(), 4); // a note item keeps the rest
    EXPECT_EQ(b.txtonpu, QStringLiteral(" "));
    EXPECT_EQ(b.txtlong, QStringLiteral("04"));
    EXPECT_EQ(b.txtfuten, QStringLiteral("1"));
    // Item 7 is undotted, so the dot of the choice before has to be cleared.
    EditorFixture::choose(f.panel.cmbonpu(), 7);
    EXPECT_EQ(b.txtlong, QStringLiteral("16"));
    EXPECT_EQ(b.txtfuten, QString());

    // The list has no signature at 0, sharps at 1 to 4 and flats from 5 on, so 6 is two flats.
    f.panel.selectKeySignature(6);
    EXPECT_EQ(b.txtfumenupdown, QStringLiteral("F2"));
    f.panel.selectKeySignature(0);
    EXPECT_EQ(b.txtfumenupdown, QString());
    EXPECT_EQ(f.panel.cmbupdown()->currentIndex(), 0);
}

TEST(ListChoices, SignatureChangeReadsStoredNotesAnew) {
    EditorFixture f;
    f.panel.selectKeySignature(1);
    f.clickCell(0, 1);
    EditorFixture::choose(f.panel.cmbonkai(), 4);
    EditorFixture::choose(f.panel.cmbupdownL(), 0);
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("7"));
    // Edit moves on to record 2, so record 1 is clicked again before its items are checked.
    f.commands.editClick();
    f.clickCell(0, 1);
    EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), 4);
    EXPECT_EQ(f.panel.cmbupdownL()->currentIndex(), 0);

    EditorFixture::choose(f.panel.cmbupdown(), 0);
    EXPECT_EQ(f.score.fumen.at(1).onpu(), QStringLiteral("7"));
    f.clickCell(0, 1);
    EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), 4);
    EXPECT_EQ(f.panel.cmbupdownL()->currentIndex(), 0);
    // Nothing explains the raised key any more, so item 4 yields "6" while the record still holds
    // "7".
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("6"));
}

// Choosing a note, Edit and loading it back, for every signature, pitch item
// and accidental. Without an accidental every note comes back as chosen. With
// one, the translation loses the written note in three families of cases:
// - the shifts leave the key table: the pitch is empty and stored as a rest;
// - a sharp signature, a flat on a note the signature leaves alone, landing on
//   a key the signature raises (G flat under F sharp is stored "7" and read
//   back as F flat);
// - a flat signature with an accidental on a note it lowers (B sharp under B
//   flat is stored "W" and read back as A sharp).
TEST(RoundTrip, ChooseEditLoad) {
    EditorFixture f;
    for (int sig = 0; sig < kKeySignatureItems; ++sig) {
        f.panel.selectKeySignature(sig);
        // The table has the order of the list, so one index serves both.
        const KeySignature& ks = keySignatures()[static_cast<std::size_t>(sig)];
        for (int item = 1; item <= kHighestStep; ++item)
            for (int acc = 0; acc < kAccidentalItems; ++acc) {
                SCOPED_TRACE(::testing::Message()
                             << ks.code.toStdString() << " item " << item << " acc " << acc);
                // Selects record 1 again, as the rounds before end elsewhere or with other items
                // loaded. All three choices follow, so nothing of the last round remains.
                f.clickCell(0, 1);
                EditorFixture::choose(f.panel.cmbonkai(), item);
                EditorFixture::choose(f.panel.cmbupdownL(), acc);
                // A plain quarter; a rest item here would wipe out the pitch just chosen.
                EditorFixture::choose(f.panel.cmbonpu(), 3);
                // Copied before Edit, which loads the next cell into the buffer.
                const QString chosen = f.panel.buffer().txtonpu;
                f.commands.editClick();
                const QString stored = f.score.fumen.at(1).onpu();
                // An empty pitch is stored as one blank, so the chosen text is fitted to one
                // character before comparing.
                EXPECT_EQ(stored, fitField(chosen, 1));
                f.clickCell(0, 1);
                const bool same = f.panel.cmbonkai()->currentIndex() == item &&
                                  f.panel.cmbupdownL()->currentIndex() == acc &&
                                  f.panel.buffer().txtonpu == stored;

                // True if the signature itself shifts this pitch item.
                const bool altered =
                    std::find(ks.items.begin(), ks.items.end(), item) != ks.items.end();
                // True if the stored key is one that the signature's own notes produce, whichever
                // item was chosen.
                const bool onSignatureKey =
                    std::find(ks.keys.begin(), ks.keys.end(), stored) != ks.keys.end();
                // One condition for each family above. G flat under F sharp: the flat moves "8" to
                // "7", G is not altered, but "7" is a signature key, so loading takes it for an F.
                // B sharp under B flat: the item is altered and has an accidental, which is enough
                // under flats.
                const bool lost = chosen.isEmpty() ||
                                  (ks.semitones > 0 && acc == 2 && !altered && onSignatureKey) ||
                                  (ks.semitones < 0 && acc != 0 && altered);
                // Checked both ways: a note expected to be lost that comes back whole fails the
                // test too, so a change to the translation needs a change to these conditions.
                EXPECT_EQ(same, !lost);
            }
    }
}

TEST(RoundTrip, ExamplesOfLostNotes) {
    EditorFixture f;
    f.panel.selectKeySignature(keySignatureIndex(QStringLiteral("F1")));
    f.clickCell(0, 1);
    EditorFixture::choose(f.panel.cmbonkai(), 7);
    EditorFixture::choose(f.panel.cmbupdownL(), 1);
    f.commands.editClick();
    // The signature lowers B from "W" to "Q", and the sharp raises it to "W" again.
    EXPECT_EQ(f.score.fumen.at(1).onpu(), QStringLiteral("W"));
    f.clickCell(0, 1);
    EXPECT_EQ(f.panel.cmbonkai()->currentText(), QStringLiteral("ラ（低音部）"));
    EXPECT_EQ(f.panel.cmbupdownL()->currentText(), QStringLiteral("＃"));
    // The sharp flag is kept but the item is now A, whose key "0" goes up to "Q". The buffer
    // therefore differs from the stored "W".
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("Q"));

    f.panel.selectKeySignature(0);
    EditorFixture::choose(f.panel.cmbonkai(), 21);
    EditorFixture::choose(f.panel.cmbupdownL(), 1); // B sharp of the top octave: no key
    EXPECT_EQ(f.panel.buffer().txtonpu, QString());
    f.commands.editClick();
    EXPECT_EQ(f.score.fumen.at(2).onpu(), QStringLiteral(" "));
}

} // namespace
} // namespace kelvitan
