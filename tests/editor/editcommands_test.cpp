/*
 * Checks what Insert, Delete and Edit do to a score, its note count, the grid and the editor's
 * buffer. A test fills a fresh EditorFixture, normally selects a record by clicking a cell, and
 * runs a command through its button or its handler. A cell stands for record fumenno + 16 * row +
 * col - 1, so on the first page row 0, column 2 is record 2. The click loads that record into the
 * buffer, list choices change the buffer alone, and Edit writes it to the record numbered in
 * txtno, then moves on one cell.
 */
#include "editorfixture.h"
#include "score/scorefile.h"

#include <gtest/gtest.h>

namespace kelvitan {
namespace {

using testing::EditorFixture;

enum class Command { Insert, Delete };

// Insert and Delete at a selected cell: the pitches of records 1 to 12 and the
// note count afterwards.
TEST(InsertDelete, AtTheSelectedNote) {
    struct Case {
        const char* name;
        const char* notes;
        // The cell to click; rows count from 0, columns from 1.
        int row, col;
        Command command;
        const char* after; // records 1..12
        // Expected note count; an inserted empty note counts as well.
        int onpusu;
    };
    // Insert past the end adds one empty note right behind the last, however far off the cell is:
    // with three notes, cells 4 and 10 both give a count of 4. Delete past the end takes the last
    // note, so row 1, column 1, which is record 17, turns "123" into "12".
    const Case cases[] = {
        {"insert in front", "123", 0, 2, Command::Insert, "1 23        ", 4},
        {"insert at the first note", "123", 0, 1, Command::Insert, " 123        ", 4},
        {"insert just past the end", "123", 0, 4, Command::Insert, "123         ", 4},
        {"insert further past the end", "123", 0, 10, Command::Insert, "123         ", 4},
        {"insert into an empty score", "", 1, 1, Command::Insert, "            ", 1},
        {"delete in the middle", "123", 0, 2, Command::Delete, "13          ", 2},
        {"delete the last note", "123", 0, 3, Command::Delete, "12          ", 2},
        {"delete past the end", "123", 1, 1, Command::Delete, "12          ", 2},
        {"delete the only note", "1", 0, 1, Command::Delete, "            ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        f.setNotes(QLatin1String(c.notes));
        f.clickCell(c.row, c.col);
        // Kept from before the command, to show below that the selected record number does not
        // move.
        const QString txtno = f.panel.buffer().txtno;
        if (c.command == Command::Insert)
            QTest::mouseClick(f.commands.cmdInsert(), Qt::LeftButton);
        else
            QTest::mouseClick(f.commands.cmdDelete(), Qt::LeftButton);
        EXPECT_EQ(f.pitches(12), QLatin1String(c.after));
        EXPECT_EQ(f.score.onpusu, c.onpusu);
        // Every record after the last note is the empty record.
        for (int k = f.score.onpusu + 1; k <= kFumenLast; ++k)
            ASSERT_EQ(f.score.fumen.at(k), FumenData()) << k;
        // The new record sits at the selected number or, for a cell past the end, at the new last
        // note: cell 10 with 4 notes means record 4, cell 17 with 1 note means record 1.
        if (c.command == Command::Insert) {
            const int n = f.panel.buffer().txtno.toInt();
            EXPECT_EQ(f.score.fumen.at(std::min(n, f.score.onpusu)), FumenData());
        }
        EXPECT_TRUE(f.gridShowsScore());
        // The mark goes but txtno stays, so a second command without a new click works on the same
        // record number.
        EXPECT_TRUE(f.marked().isEmpty());
        EXPECT_EQ(f.panel.buffer().txtno, txtno);
        // The fixture starts with this button disabled, so the command must have enabled it.
        EXPECT_TRUE(f.cmdmohan->isEnabled());
        EXPECT_TRUE(f.prompter.reports.isEmpty());
    }
}

TEST(InsertDelete, LyricsMoveWithTheirNotes) {
    EditorFixture f;
    f.setNotes(QStringLiteral("123"));
    f.clickCell(0, 2);
    f.commands.insertClick();
    // setNotes gives record k the lyric k, so the lyric tells which original note a record holds:
    // old notes 2 and 3 now stand at 3 and 4.
    EXPECT_EQ(f.score.fumen.at(3).song(), QStringLiteral("2"));
    EXPECT_EQ(f.score.fumen.at(4).song(), QStringLiteral("3"));
    f.commands.deleteClick(); // txtno still 2: the inserted note goes again
    // This one removes the original note 2, which came back to record 2 when the inserted note
    // went.
    f.commands.deleteClick();
    EXPECT_EQ(f.pitches(3), QStringLiteral("13 "));
    EXPECT_EQ(f.score.fumen.at(2).song(), QStringLiteral("3"));
    EXPECT_EQ(f.score.onpusu, 2);
}

// At these limits the commands change neither the notes nor the count, and cmdmohan stays
// disabled.
TEST(InsertDelete, SilentEnds) {
    {
        SCOPED_TRACE("nothing selected");
        EditorFixture f;
        f.setNotes(QStringLiteral("12"));
        f.commands.insertClick();
        f.commands.deleteClick();
        f.commands.editClick();
        EXPECT_EQ(f.pitches(3), QStringLiteral("12 "));
        EXPECT_EQ(f.score.onpusu, 2);
        EXPECT_FALSE(f.cmdmohan->isEnabled());
        EXPECT_TRUE(f.prompter.reports.isEmpty());
    }
    {
        SCOPED_TRACE("delete on an empty score, insert at 1000 notes");
        EditorFixture f;
        f.clickCell(0, 1);
        f.commands.deleteClick();
        EXPECT_EQ(f.score.onpusu, 0);
        // The records themselves stay empty: the count alone is enough to make Insert refuse.
        f.score.onpusu = kMaxNotes;
        f.commands.insertClick();
        EXPECT_EQ(f.score.onpusu, kMaxNotes);
        EXPECT_FALSE(f.cmdmohan->isEnabled());
    }
}

TEST(Edit, WritesTheBufferAndSelectsTheNextCell) {
    EditorFixture f;
    f.setNotes(QStringLiteral("12"));
    f.clickCell(0, 2);
    EditorFixture::choose(f.panel.cmbonkai(), 8);
    EditorFixture::choose(f.panel.cmbonpu(), 6);
    EditorFixture::choose(f.panel.cmbupdownL(), 1);
    f.panel.txtsong()->setText(QStringLiteral("  さ　くら "));
    QTest::mouseClick(f.commands.cmdedit(), Qt::LeftButton);
    // Item 8 is the key "E", and the sharp raises it one key to "R". Value item 6 gives the length
    // "08" with the dot "1". The lyric loses the blanks at both ends but keeps the wide one
    // inside.
    EXPECT_EQ(f.score.fumen.at(2),
              FumenData(QStringLiteral("R"), QStringLiteral("08"), QStringLiteral("1"),
                        QStringLiteral("1"), QStringLiteral("さ　くら")));
    EXPECT_EQ(f.score.onpusu, 2);
    EXPECT_TRUE(f.gridShowsScore());
    EXPECT_TRUE(f.cmdmohan->isEnabled());
    // The last note was edited: the empty cell after it is loaded.
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,3")});
    // Record 3 is empty, and an empty record loads as pitch item 0 with value item 11, the whole
    // rest.
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("3"));
    EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), 0);
    EXPECT_EQ(f.panel.cmbonpu()->currentIndex(), 11);
}

TEST(Edit, InsertThenEditPutsTheNoteInFront) {
    EditorFixture f;
    f.setNotes(QStringLiteral("135"));
    f.clickCell(0, 2);
    EditorFixture::choose(f.panel.cmbonkai(), 15);
    // Insert leaves the choice of item 15 in the buffer, so the Edit after it fills the new empty
    // record 2 and the old "3" survives at record 3.
    f.commands.insertClick();
    f.commands.editClick();
    EXPECT_EQ(f.pitches(5), QStringLiteral("1G35 "));
    EXPECT_EQ(f.score.onpusu, 4);
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("3"));
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("3"));
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,3")});
}

TEST(Edit, PastTheEndLengthensTheScoreWithWholeRests) {
    EditorFixture f;
    f.setNotes(QStringLiteral("1"));
    f.clickCell(0, 16);
    EditorFixture::choose(f.panel.cmbonkai(), 1);
    EditorFixture::choose(f.panel.cmbupdownL(), 2); // below the lowest key: an empty pitch
    EXPECT_EQ(f.panel.buffer().txtonpu, QString());
    // Record 16 is written while the score has one note, so the count jumps from 1 to 16 and
    // records 2 to 15 become part of the score as they are, empty.
    f.commands.editClick();
    EXPECT_EQ(f.score.onpusu, 16);
    for (int k = 2; k <= 15; ++k)
        EXPECT_EQ(f.score.fumen.at(k), FumenData()) << k;
    // The empty pitch is stored as one blank, which reads as a rest; the chosen flat is stored
    // beside it all the same.
    EXPECT_EQ(f.score.fumen.at(16).onpu(), QStringLiteral(" "));
    EXPECT_EQ(f.score.fumen.at(16).updown(), QStringLiteral("2"));
    // Column 16 of row 0 moves on to row 1, column 1.
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("1,1")});
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("17"));
}

TEST(Edit, OnTheLastCellOfTheGridOrTheLastRecordSelectsNothing) {
    struct Case {
        const char* name;
        int fumenno, row, col, n;
    };
    // n follows from the page origin: 1 + 32 + 16 - 1 = 48, 977 + 32 + 16 - 1 = 1024 and 1009 + 16
    // - 1 = 1024. In the last case the grid has more cells, but the next one would be record 1025.
    const Case cases[] = {
        {"last cell of the grid", 1, 2, 16, 48},
        {"last cell at a practice position", 977, 2, 16, 1024},
        {"last record in mid-grid", 1009, 0, 16, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        f.score.fumenno = c.fumenno;
        f.clickCell(c.row, c.col);
        ASSERT_EQ(f.panel.buffer().txtno, QString::number(c.n));
        EditorFixture::choose(f.panel.cmbonkai(), 9);
        f.panel.txtsong()->setText(QStringLiteral("ん"));
        f.commands.editClick();
        EXPECT_EQ(f.score.fumen.at(c.n).onpu(), QStringLiteral("T"));
        EXPECT_EQ(f.score.onpusu, c.n);
        // With no next cell to load, only the mark goes; the buffer and the lyric box still hold
        // the note just written.
        EXPECT_TRUE(f.marked().isEmpty());
        EXPECT_EQ(f.panel.buffer().selrow, c.row);
        EXPECT_EQ(f.panel.buffer().selcol, c.col);
        EXPECT_EQ(f.panel.buffer().txtno, QString::number(c.n));
        EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("T"));
        EXPECT_EQ(f.panel.txtsong()->text(), QStringLiteral("ん"));
        EXPECT_EQ(f.score.fumenno, c.fumenno) << "the view does not page";
    }
}

TEST(Edit, AfterPagingWritesTheSelectedNote) {
    EditorFixture f;
    f.setNotes(QStringLiteral("1356"));
    f.clickCell(0, 3);
    EditorFixture::choose(f.panel.cmbonkai(), 10);
    f.score.fumenno = 49;
    f.ops.showpage(49);
    // txtno still says 3, so Edit writes record 3 although the third cell now shows record 51.
    f.commands.editClick();
    EXPECT_EQ(f.pitches(5), QStringLiteral("13U6 "));
    EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("4"));
    EXPECT_EQ(f.panel.buffer().txtonpu, QStringLiteral("6"));
    // The mark goes by row and column, not by page: cell 0,4 carries it while showing record 52
    // (49 + 4 - 1), and the buffer holds record 4.
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,4")});
    EXPECT_EQ(f.grid->cell(0, 4).song, f.score.fumen.at(52).song()) << "the view stays on 49";
    EXPECT_TRUE(f.gridShowsScore());
}

TEST(Commands, RefuseWhileAPerformanceRuns) {
    const QString model = QStringLiteral("模範演奏中です。この処理はキャンセルされます。");
    const QString practice = QStringLiteral("演奏中です。この処理はキャンセルされます。");
    enum class Which { Insert, Delete, Edit };
    struct Case {
        Which command;
        bool modelRunning, practiceRunning;
        QString message;
        // Insert and Delete drop the selection mark even when refused; Edit leaves it.
        bool markKept;
    };
    const Case cases[] = {
        {Which::Insert, true, false, model, false}, {Which::Insert, false, true, practice, false},
        {Which::Delete, true, false, model, false}, {Which::Delete, false, true, practice, false},
        {Which::Edit, true, false, model, true},    {Which::Edit, false, true, practice, true},
        {Which::Edit, true, true, model, true}, // the model performance is asked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.command) << c.modelRunning << c.practiceRunning);
        EditorFixture f;
        f.setNotes(QStringLiteral("123"));
        f.clickCell(0, 2);
        // Differs from the stored "2", so an Edit that ran in spite of the refusal would show up
        // in the pitches below.
        EditorFixture::choose(f.panel.cmbonkai(), 8);
        f.modelRunning = c.modelRunning;
        f.practiceRunning = c.practiceRunning;
        switch (c.command) {
        case Which::Insert:
            f.commands.insertClick();
            break;
        case Which::Delete:
            f.commands.deleteClick();
            break;
        case Which::Edit:
            f.commands.editClick();
            break;
        }
        // Compares the whole list, so exactly one message may appear, even with both performances
        // running.
        EXPECT_EQ(f.prompter.reports, QStringList{c.message});
        EXPECT_EQ(f.pitches(4), QStringLiteral("123 "));
        EXPECT_EQ(f.score.onpusu, 3);
        EXPECT_EQ(f.marked().isEmpty(), !c.markKept);
        EXPECT_EQ(f.panel.buffer().txtno, QStringLiteral("2"));
        EXPECT_FALSE(f.cmdmohan->isEnabled());
    }
}

// A melody entered from an empty score with cell clicks, list choices and the
// Edit button alone.
TEST(Commands, EnterAMelody) {
    EditorFixture f;
    EditorFixture::choose(f.panel.cmbupdown(), 1); // one sharp
    f.clickCell(0, 1);
    struct Step {
        // A pitch of -1 means that the pitch list is left alone.
        int pitch, value, accidental;
        const char* song;
    };
    const Step steps[] = {
        {12, 3, 0, "そ"},   // G
        {11, 5, 0, "ふぁ"}, // F, raised by the signature
        {-1, 13, 0, ""},    // a quarter rest
        {16, 2, 1, "れ"},   // D sharp, dotted half
    };
    // No cell is clicked between steps, since each Edit selects the next one. Its empty record
    // resets the lists on loading, so a step has to choose its value and accidental again.
    for (const auto& s : steps) {
        // A rest needs no pitch choice: picking a rest in the value list sets the pitch to item 0
        // by itself.
        if (s.pitch >= 0)
            EditorFixture::choose(f.panel.cmbonkai(), s.pitch);
        EditorFixture::choose(f.panel.cmbonpu(), s.value);
        EditorFixture::choose(f.panel.cmbupdownL(), s.accidental);
        f.panel.txtsong()->setText(QString::fromUtf8(s.song));
        QTest::mouseClick(f.commands.cmdedit(), Qt::LeftButton);
    }
    // The F is stored as the raised key "O" with a blank accidental, because the signature did the
    // raising. The D has its own sharp, so there the accidental field holds "1"; its "02" and dot
    // come from value item 2.
    const FumenData expected[] = {
        {"P", "04", " ", " ", "そ"},
        {"O", "08", " ", " ", "ふぁ"},
        {" ", "04", " ", " ", ""},
        {"K", "02", "1", "1", "れ"},
    };
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(f.score.fumen.at(k), expected[k - 1]) << k;
    EXPECT_EQ(f.score.onpusu, 4);
    EXPECT_TRUE(f.cmdmohan->isEnabled());
    EXPECT_EQ(f.marked(), QStringList{QStringLiteral("0,5")});
    EXPECT_EQ(f.grid->cell(0, 2).onpu, QStringLiteral("O"));
    EXPECT_EQ(f.grid->cell(0, 2).song, QStringLiteral("ふぁ"));

    // Back to the second note: it loads as it was chosen.
    f.clickCell(0, 2);
    EXPECT_EQ(f.panel.cmbonkai()->currentIndex(), 11);
    EXPECT_EQ(f.panel.cmbonpu()->currentIndex(), 5);
    EXPECT_EQ(f.panel.txtsong()->text(), QStringLiteral("ふぁ"));
}

TEST(Edit, ALyricAsLongAsAFileKeepsIsStoredBackWhole) {
    EditorFixture f;
    f.setNotes(QStringLiteral("1"));
    const QString lyric(kMaxLyricChars, QChar(0x3089));
    FumenData note = f.score.fumen.at(1);
    note.setSong(lyric);
    f.score.fumen.set(1, note);
    f.clickCell(0, 1);
    // Has to hold first: if the text box cut the lyric on loading, Edit would store the shortened
    // text.
    ASSERT_EQ(f.panel.txtsong()->text().size(), kMaxLyricChars);
    f.commands.editClick();
    EXPECT_EQ(f.score.fumen.at(1).song(), lyric);
}

} // namespace
} // namespace kelvitan
