/*
 * Checks how key presses are judged against notes due at known times, and how the result is put
 * into words. The helper score lays notes end to end from time 0. The judging tests then pass them
 * with a list of presses to judgeAll, which grades a whole performance, or to a Judge, which takes
 * presses one by one and remembers which notes have had their key. The summary test skips the
 * judging and fills a Tally by hand.
 */
#include "perform/timing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelvitan;
using namespace kelvitan::timing;
using std::chrono::milliseconds;

namespace {

// Takes up time in score like a note, but gets no letter in the grade string.
constexpr int kRest = -1;

TimePoint ms(int t) {
    return TimePoint{} + milliseconds(t);
}

// Notes back to back from 0: each of the given length (ms), key index or rest.
std::vector<DueNote> score(const std::vector<std::pair<int, int>>& keysAndLengths) {
    std::vector<DueNote> notes;
    int t = 0;
    for (const auto& [key, length] : keysAndLengths) {
        DueNote n;
        // Numbers start at 1 and count rests too, so in {5, kRest, 7} the last note is number 3.
        n.index = static_cast<int>(notes.size()) + 1;
        n.keyIndex = key;
        n.due = ms(t);
        n.length = milliseconds(length);
        notes.push_back(n);
        t += length;
    }
    return notes;
}

// The enum value of the grade picks the letter, so reordering Grade would change the result
// without a compile error.
std::string grades(const Tally& t) {
    std::string s;
    for (const NoteTiming& n : t.notes)
        s += "PGCM"[static_cast<int>(n.grade)];
    return s;
}

TEST(TimingJudge, GradesAndMatchesEachNoteOnItsOwn) {
    // Quarter notes of 900 ms at key 5 unless said: windows of the full 120 ms.
    const auto quarters = [](int count, int key = 5) {
        return score(std::vector<std::pair<int, int>>(static_cast<std::size_t>(count), {key, 900}));
    };
    struct Case {
        const char* what;
        std::vector<DueNote> notes;
        std::vector<KeyPress> keys;
        std::string grades; // P ぴったり, G よい, C おしい, M 逃した音, per sounding note
        int extra;
        std::vector<int> offsetsMs; // of the counted notes, in order
    };
    // Edges belong to the better grade: 30 ms is still P, 60 still G, 120 still C, and at 121 the
    // note is missed and the press becomes an extra. A shorter window does not scale these steps:
    // with 112 ms notes the window is 56, and a press 56 ms late is G, not C.
    const std::vector<Case> cases = {
        {"on time", quarters(3), {{5, ms(0)}, {5, ms(900)}, {5, ms(1800)}}, "PPP", 0, {0, 0, 0}},
        {"early at each edge",
         quarters(6),
         {{5, ms(-30)},
          {5, ms(900 - 31)},
          {5, ms(1800 - 60)},
          {5, ms(2700 - 61)},
          {5, ms(3600 - 120)},
          {5, ms(4500 - 121)}},
         "PGGCCM",
         1,
         {-30, -31, -60, -61, -120}},
        {"late at each edge",
         quarters(6),
         {{5, ms(30)},
          {5, ms(900 + 31)},
          {5, ms(1800 + 60)},
          {5, ms(2700 + 61)},
          {5, ms(3600 + 120)},
          {5, ms(4500 + 121)}},
         "PGGCCM",
         1,
         {30, 31, 60, 61, 120}},
        {"a missed note leaves the rest ぴったり",
         quarters(4),
         {{5, ms(900)}, {5, ms(1800 + 5)}, {5, ms(2700 - 5)}},
         "MPPP",
         0,
         {0, 5, -5}},
        {"a wrong pitch counts for nothing", quarters(2), {{6, ms(0)}, {5, ms(900)}}, "MP", 1, {0}},
        {"a key during a rest is an extra",
         score({{5, 900}, {kRest, 900}, {7, 900}}),
         {{5, ms(0)}, {5, ms(900)}, {7, ms(1800)}},
         "PP",
         1,
         {0, 0}},
        {"two quick notes: windows of half their length",
         score({{5, 112}, {6, 112}}),
         {{5, ms(56)}, {6, ms(112 + 57)}},
         "GM",
         1,
         {56}},
        {"a short note before a long one shrinks the long one's window",
         score({{5, 100}, {6, 900}}),
         {{5, ms(0)}, {6, ms(100 - 51)}},
         "PM",
         1,
         {0}},
        {"a repeated pitch: each key to the note nearest in time",
         quarters(3, 8),
         {{8, ms(40)}, {8, ms(450)}, {8, ms(900 - 20)}, {8, ms(1800 + 70)}, {8, ms(1800 + 75)}},
         "GPC",
         2,
         {40, -20, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tally t = judgeAll(c.notes, c.keys);
        EXPECT_EQ(grades(t), c.grades);
        EXPECT_EQ(t.extra, c.extra);
        std::vector<int> offsets;
        // Offsets count microseconds, hence the division. Missed notes are passed over because no
        // press gave them an offset.
        for (const NoteTiming& n : t.notes)
            if (n.grade != Grade::Missed)
                offsets.push_back(static_cast<int>(n.offset.count() / 1000));
        EXPECT_EQ(offsets, c.offsetsMs);
    }
}

TEST(TimingJudge, WindowsNeverOverlapAndSkipRests) {
    // 900, 112 (rest), 112, 900: the note after the rest is 1012 ms after the
    // first, but only 112 before the last.
    const auto notes = score({{1, 900}, {kRest, 112}, {2, 112}, {3, 900}, {4, 2000}});
    // Half the distance to the nearest sounding neighbour, at most 120. The last 900 ms note
    // starts 112 after one neighbour and 900 before the other, so it gets 56. The 0 stands at the
    // rest and is not compared.
    const std::vector<int> windows = {120, 0, 56, 56, 120};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].rest())
            continue;
        EXPECT_EQ(windowOf(notes, i), milliseconds(windows[i])) << i;
    }
}

TEST(TimingJudge, AnExtraKeyMarksTheNearestSoundingNote) {
    Judge judge(score({{5, 900}, {kRest, 900}, {7, 900}}));
    struct Case {
        KeyPress key;
        bool counted;
        int index;
    };
    // One Judge takes these in order, and the order matters: the press at 1790 uses up note 3, so
    // the same key at 1800 no longer counts.
    const std::vector<Case> cases = {
        {{9, ms(100)}, false, 1},                             // wrong pitch near note 1
        {{5, ms(850)}, false, 1},                             // in the rest, nearer note 1
        {{5, ms(1500)}, false, 3},                            // in the rest, nearer note 3
        {{7, ms(1790)}, true, 3},  {{7, ms(1800)}, false, 3}, // note 3 has had its key
    };
    for (const Case& c : cases) {
        const Verdict v = judge.press(c.key);
        EXPECT_EQ(v.counted, c.counted) << c.key.at.time_since_epoch().count();
        EXPECT_EQ(v.index, c.index);
    }
    // Note 1 never had its key; a rest is never missed.
    EXPECT_TRUE(judge.missed(0));
    EXPECT_FALSE(judge.missed(1));
    EXPECT_FALSE(judge.missed(2));
}

// The missed note stays out of the average: 10, 20, 30 and 40 give 25. The squared deviations sum
// to 500, and 500 / 4 = 125 has the root 11.2, shown as 11. Dividing by 3 would give 13.
TEST(TimingSummary, CountsAndTheAverageOffsetWithItsSpread) {
    Tally late;
    for (int offset : {10, 20, 30})
        late.add({1, gradeOf(milliseconds(offset)), milliseconds(offset), milliseconds(120)});
    late.add({4, Grade::Missed, {}, milliseconds(120)});
    late.add({5, gradeOf(milliseconds(40)), milliseconds(40), milliseconds(120)});
    late.extra = 2;
    EXPECT_EQ(summary(late),
              QStringLiteral("タイミング: ぴったり 3、よい 1、おしい 0、逃した音 1、余分な音 "
                             "2\n平均 25 ms 遅れ、ばらつき 11 ms"));

    Tally early;
    // The sign is turned into a word: -100 is printed as 100 with 早め.
    early.add({1, Grade::Close, milliseconds(-100), milliseconds(120)});
    EXPECT_EQ(summary(early),
              QStringLiteral("タイミング: ぴったり 0、よい 0、おしい 1、逃した音 0、余分な音 "
                             "0\n平均 100 ms 早め、ばらつき 0 ms"));

    // Without a single counted note there is no average, so the second line is left out.
    Tally none;
    none.add({1, Grade::Missed, {}, milliseconds(120)});
    EXPECT_EQ(summary(none),
              QStringLiteral("タイミング: ぴったり 0、よい 0、おしい 0、逃した音 1、余分な音 0"));
}

} // namespace
