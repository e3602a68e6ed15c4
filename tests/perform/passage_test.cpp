/*
 * Checks the rules behind a passage without playing anything, mostly from tables of inputs and
 * results. A passage is chosen from two clicks, adjusted or dropped by edits, and then handed with
 * its options to a PassageRun, which counts passes and sets the tempo of the next one. The same
 * trainer settings go through the dialog, through text and through the ini file, and each way is
 * held to the same bounds. The two PassageRun tests depend on call order: mistake() during a pass,
 * then passEnded() at its end.
 */
#include "perform/passage.h"
#include "perform/passagerun.h"
#include "perform/passagestore.h"
#include "perform/tempolabel.h"
#include "perform/trainerdialog.h"
#include "performfixture.h"

#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace kelvitan;
using kelvitan::testing::setScore;

namespace kelvitan {
// Has to be in the namespace of Passage, where googletest finds it by argument lookup. A failure
// then prints 5..20 and not raw bytes.
void PrintTo(const Passage& p, std::ostream* os) {
    *os << p.first << ".." << p.last;
}
} // namespace kelvitan

namespace {

using P = std::optional<Passage>;

// The two notes are put in order first, then the last is cut to the score's length: 45 and 30 of
// 40 give 30 to 40. With 41 and 45 the first note is already past the end, so there is no passage.
// A selected 0 means no selection and the clicked note stands alone, while a clicked 0 gives
// nothing.
TEST(PassageChoice, FromTheSelectedNoteToTheClickedOneInEitherOrder) {
    struct Case {
        int selected, clicked, onpusu;
        P want;
    };
    const Case cases[] = {
        {5, 20, 40, Passage{5, 20}},    {20, 5, 40, Passage{5, 20}}, // both directions
        {7, 7, 40, Passage{7, 7}},      {0, 9, 40, Passage{9, 9}},   // nothing selected yet
        {30, 60, 100, Passage{30, 60}},                              // across pages
        {30, 45, 40, Passage{30, 40}},                               // pulled back to the last note
        {45, 30, 40, Passage{30, 40}},  {41, 45, 40, std::nullopt},  // no note in it
        {1, 1, 0, std::nullopt},        {3, 0, 40, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosePassage(c.selected, c.clicked, c.onpusu), c.want)
            << c.selected << " -> " << c.clicked << " of " << c.onpusu;
}

// An insert at 5 to 8 makes the passage one longer and a delete there one shorter. At 4 or below
// either one clears it, at 9 or above neither touches it, and a replace leaves it alone wherever
// it falls.
TEST(PassageChoice, EditsInsideKeepItAdjustedAndEditsBeforeClearIt) {
    struct Case {
        EditKind kind;
        int n;
        P want;
    };
    const Passage p{5, 8};
    const Case cases[] = {
        {EditKind::Insert, 4, std::nullopt},   {EditKind::Insert, 5, Passage{5, 9}},
        {EditKind::Insert, 7, Passage{5, 9}},  {EditKind::Insert, 8, Passage{5, 9}},
        {EditKind::Insert, 9, Passage{5, 8}},  {EditKind::Delete, 1, std::nullopt},
        {EditKind::Delete, 5, Passage{5, 7}},  {EditKind::Delete, 8, Passage{5, 7}},
        {EditKind::Delete, 12, Passage{5, 8}}, {EditKind::Replace, 1, Passage{5, 8}},
        {EditKind::Replace, 6, Passage{5, 8}}, {EditKind::Replace, 30, Passage{5, 8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passageAfterEdit(p, c.kind, c.n), c.want) << int(c.kind) << " at " << c.n;
    // Deleting the single note would leave 6 to 5, so the passage is gone.
    EXPECT_EQ(passageAfterEdit(Passage{6, 6}, EditKind::Delete, 6), std::nullopt);
}

// Pages hold 48 notes in rows of 16. Note 1000 is 39 past its page's origin 961, so it is in row 2
// (39 / 16), column 8 (39 % 16 + 1), in the row that starts at 993. refillAhead is false for notes
// that open a row, such as 1, 17 and 49.
TEST(PassageChoice, RingStartsOnThePageOfTheFirstNote) {
    struct Case {
        int n, origin, fillrow, row, col;
        bool refillAhead;
        int rowStart;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, false, 1},    {5, 1, 0, 0, 5, true, 1},        {17, 1, 1, 1, 1, false, 17},
        {20, 1, 1, 1, 4, true, 17},   {40, 1, 2, 2, 8, true, 33},      {49, 49, 0, 0, 1, false, 49},
        {100, 97, 0, 0, 4, true, 97}, {1000, 961, 2, 2, 8, true, 993},
    };
    for (const Case& c : cases) {
        const RingStart r = ringStart(c.n);
        EXPECT_EQ(r.origin, c.origin) << c.n;
        EXPECT_EQ(r.fillrow, c.fillrow) << c.n;
        EXPECT_EQ(r.row, c.row) << c.n;
        EXPECT_EQ(r.col, c.col) << c.n;
        EXPECT_EQ(r.refillAhead, c.refillAhead) << c.n;
        EXPECT_EQ(r.rowStart, c.rowStart) << c.n;
    }
}

// c: a clean pass, m: a pass with a mistake, then the pass's end.
struct TrainerCase {
    const char* name;
    PassageOptions options;
    // Read one letter a pass; reading stops early once passEnded() returns something other than
    // Again.
    const char* passes;
    std::vector<int> tempos; // the tempo of each pass played, and of the next
    PassageRun::Next last;
};

// A clean pass steps up, a pass with a mistake steps down, and the run ends with a clean pass at
// the goal, not on reaching it. That is why the default case takes six passes to get to 100 and a
// seventh to end.
TEST(PassageRunTest, TrainerStepsUpOnCleanPassesDownOnMistakesAndEndsAtTheGoal) {
    const TrainerSettings standard;
    // The three flags are repeat, back to the start on a mistake, and trainer.
    const PassageOptions trainer{false, false, true, standard};
    const PassageOptions small{true, false, true, {90, 5, 100, true}};
    // A step that does not fit the span: 70, 90, then 100 because 110 is cut to the goal. A
    // mistake goes down a full step from there, to 80.
    const PassageOptions odd{false, false, true, {70, 20, 100, true}};
    const PassageOptions repeat{true, false, false, standard};
    const PassageOptions once{};
    using N = PassageRun::Next;
    const TrainerCase cases[] = {
        {"defaults: 70 to 100 in six clean passes",
         trainer,
         "ccccccc",
         {70, 75, 80, 85, 90, 95, 100},
         N::Goal},
        {"a mistake lowers, never below the start",
         trainer,
         "cmmc",
         {70, 75, 70, 70, 75},
         N::Again},
        {"three passes from 90", small, "ccc", {90, 95, 100}, N::Goal},
        {"the goal is not passed", odd, "ccmc", {70, 90, 100, 80, 100}, N::Again},
        {"a mistake at the goal keeps the run going",
         small,
         "ccmcc",
         {90, 95, 100, 95, 100},
         N::Goal},
        {"repeat without trainer: 100 % for ever", repeat, "cmc", {100, 100, 100, 100}, N::Again},
        {"no option: one pass", once, "m", {100}, N::Stop},
    };
    for (const TrainerCase& c : cases) {
        PassageRun run(Passage{5, 8}, c.options);
        std::vector<int> tempos{run.tempoPercent()};
        N next = N::Again;
        int pass = 1;
        for (const char* p = c.passes; *p && next == N::Again; ++p) {
            EXPECT_EQ(run.pass(), pass++) << c.name;
            // False, since none of these options goes back on a mistake: the pass is played to its
            // end and the step down comes from passEnded().
            if (*p == 'm') {
                EXPECT_FALSE(run.mistake()) << c.name;
            }
            next = run.passEnded();
            // After Goal or Stop there is no next pass, so its tempo is not recorded.
            if (next == N::Again)
                tempos.push_back(run.tempoPercent());
        }
        EXPECT_EQ(tempos, c.tempos) << c.name;
        EXPECT_EQ(next, c.last) << c.name;
    }
}

TEST(PassageRunTest, MistakesAndTheCallersVerdict) {
    // With going back switched on, the mistake itself closes the pass: the count goes to 2, the
    // tempo is lowered at once, and the new pass starts clean.
    PassageRun retry(Passage{3, 6}, {false, true, true, {70, 10, 90, true}});
    EXPECT_TRUE(retry.mistake()); // back to the first note at once, one step down (not below 70)
    EXPECT_EQ(retry.pass(), 2);
    EXPECT_EQ(retry.tempoPercent(), 70);
    EXPECT_FALSE(retry.dirty());
    EXPECT_EQ(retry.passEnded(), PassageRun::Next::Again);
    EXPECT_EQ(retry.tempoPercent(), 80);
    // A timed run's verdict counts as a mistake for the trainer.
    EXPECT_EQ(retry.passEnded(false), PassageRun::Next::Again);
    // The pass at 80 had no mistake() call; the false handed in is enough to take it down to 70.
    EXPECT_EQ(retry.tempoPercent(), 70);

    // Neither repeat nor trainer is on, so the mistake starts the passage again but the first pass
    // that reaches its end stops the run.
    PassageRun once(Passage{3, 6}, {false, true, false, {}});
    EXPECT_TRUE(once.mistake()); // retries even without repeating
    EXPECT_EQ(once.passEnded(), PassageRun::Next::Stop);
    // A slower tempo makes notes longer: 2000 / 0.80 = 2500.
    EXPECT_DOUBLE_EQ(
        PassageRun(Passage{1, 1}, {false, false, true, {80, 5, 100, true}}).scaledDuration(2000),
        2500.0);
}

// Start is held to 10 to 200, step to 1 to 50, and the goal from the start to 200. The goal's
// lower limit is the bounded start, so 150 with a goal of 120 gives 150.
TEST(PassageRunTest, SettingsAreBounded) {
    struct Case {
        TrainerSettings in, want;
    };
    const Case cases[] = {
        {{70, 5, 100, true}, {70, 5, 100, true}},
        {{0, 0, 0, false}, {10, 1, 10, false}},
        {{150, 99, 120, true}, {150, 50, 150, true}},
        {{500, 5, 900, true}, {200, 5, 200, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in.bounded(), c.want) << c.in.start << " " << c.in.step << " " << c.in.goal;
}

TEST(TrainerDialogTest, ShowsTheSettingsAndKeepsTheGoalFromFallingBelowTheStart) {
    TrainerDialog d(nullptr, {80, 10, 120, false});
    EXPECT_EQ(d.startBox()->value(), 80);
    EXPECT_EQ(d.stepBox()->value(), 10);
    EXPECT_EQ(d.goalBox()->value(), 120);
    EXPECT_EQ(d.settings(), (TrainerSettings{80, 10, 120, false}));
    // Raising the start above the goal of 120 takes the goal along at once, in the box as well as
    // in the settings.
    d.startBox()->setValue(150);
    EXPECT_EQ(d.goalBox()->value(), 150);
    EXPECT_EQ(d.settings().goal, 150);
    EXPECT_EQ(TrainerDialog(nullptr, {0, 0, 0, true}).settings(),
              (TrainerSettings{10, 1, 10, true}));
}

// Quarter notes a minute are 240000 divided by the whole note's milliseconds, then scaled: 240000
// / 2000 = 120, and 70% of that is 84. A length of 0 gives a dash, as there is nothing to divide
// by.
TEST(TempoCaption, ShowsTheTempoInUseWithThePercentage) {
    EXPECT_EQ(TempoLabel::caption(2000), "♩=120");
    EXPECT_EQ(TempoLabel::caption(2000, 70), "♩=84（70%）");
    EXPECT_EQ(TempoLabel::caption(3600, 95), "♩=63（95%）"); // 63.33
    EXPECT_EQ(TempoLabel::caption(0, 80), "♩=—（80%）");
}

// A damaged passage is dropped whole, while trainer settings are mended field by field. In
// "x,-4,9999,1" the unreadable start becomes the default 70, -4 is raised to 1 and 9999 cut to
// 200. Fields left out take their defaults, as in "90".
TEST(PassageStoreTest, TextsReadBackAndAreBoundedWhenDamaged) {
    struct Case {
        QString text;
        P want;
    };
    const Case passages[] = {
        {"5-20", Passage{5, 20}}, {"7-7", Passage{7, 7}},  {"", std::nullopt},
        {"9-3", std::nullopt},    {"0-4", std::nullopt},   {"1-1001", std::nullopt},
        {"a-b", std::nullopt},    {"3-4-5", std::nullopt},
    };
    for (const Case& c : passages)
        EXPECT_EQ(passageFromText(c.text), c.want) << c.text.toStdString();
    EXPECT_EQ(passageFromText(passageText(Passage{12, 40})), (Passage{12, 40}));
    EXPECT_EQ(passageText(std::nullopt), "");

    struct TrainerText {
        QString text;
        TrainerSettings want;
    };
    const TrainerText trainers[] = {
        {"80,10,120,0", {80, 10, 120, false}},
        {"", {}},
        {"90", {90, 5, 100, true}},
        {"x,-4,9999,1", {70, 1, 200, true}},
    };
    for (const TrainerText& c : trainers)
        EXPECT_EQ(trainerFromText(c.text), c.want) << c.text.toStdString();
    const TrainerSettings t{85, 3, 140, false};
    EXPECT_EQ(trainerFromText(trainerText(t)), t);
}

TEST(PassageStoreTest, TheIniFileKeepsThemByTheNotes) {
    Score a, b;
    setScore(a, "ETYUI");
    setScore(b, "ETYUI");
    // Same pitch and lyric as in a, but length "08" for "04": the key depends on more than the
    // tune.
    b.fumen.set(3, FumenData("Y", "08", " ", " ", "3"));
    EXPECT_EQ(IniPassageStore::songKey(a), IniPassageStore::songKey(a));
    EXPECT_NE(IniPassageStore::songKey(a), IniPassageStore::songKey(b));

    QTemporaryDir dir;
    const QString path = dir.filePath("passages.ini");
    const IniPassageStore store(path);
    const PassageMemory kept{Passage{2, 4}, {80, 10, 120, false}};
    store.save(a, "", kept);
    // Found under another title, because the notes are the key.
    EXPECT_EQ(store.load(a, "another title"), kept);
    // A second store on the same path reads it back, so save() has reached the settings and not
    // just the first object.
    EXPECT_EQ(IniPassageStore(path).load(a), kept);
    EXPECT_EQ(store.load(b), PassageMemory{});
    EXPECT_EQ(IniPassageStore({}).load(a), PassageMemory{});
    // Back to the defaults: nothing is kept for the song.
    store.save(a, "", PassageMemory{});
    // Looks in the file itself, since load() would return the defaults whether the group was
    // removed or had been written with default values.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat)
                     .childGroups()
                     .contains(QString::fromLatin1(IniPassageStore::songKey(a))));
}

} // namespace
