#include "perform/guidance.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "performfixture.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "support/fakes.h"

#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::testing::setScore;

namespace {

constexpr int kAccent = Metronome::kAccentVelocity;
constexpr int kSoft = Metronome::kBeatVelocity;

struct Click {
    std::int64_t atMs;
    int velocity;
    friend bool operator==(const Click&, const Click&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Click& c) {
        return os << c.velocity << "@" << c.atMs;
    }
};

// The model performance with the guiding items on, on a recording output and
// a clock that moves only when the program waits.
class GuidedModelTest : public ::testing::Test, public kelvitan::testing::PerformFixture {
  protected:
    test::ScriptedPrompter prompter;
    test::RecordingMidiOutput out;
    test::FakeClock clock;
    LivePlay live{out};
    QPushButton* cmdstart = new QPushButton(QStringLiteral("演奏開始"), &window);
    Guidance guidance{true, true, true};
    ModelPerformance model{&window, ops, score, prompter, out, clock, live, cmdstart, nullptr};

    GuidedModelTest() {
        live.basenote = 60;
        out.clockMs = [this] { return clock.ms(); };
        model.hscmohanlong()->setRange(0, 7200);
        model.hscmohanlong()->setValue(3600);
        model.setGuidance(&guidance);
    }
    void queue(std::function<void()> f) {
        QMetaObject::invokeMethod(&window, std::move(f), Qt::QueuedConnection);
    }
    void add(int k, const char* onpu, const char* longcode, const char* futen = " ") {
        score.fumen.set(k, FumenData(onpu, longcode, futen, " ", QString::number(k)));
        score.onpusu = std::max(score.onpusu, k);
    }
    std::vector<Click> clicks() const {
        std::vector<Click> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFFFF) == Metronome::clickOff && (s.message >> 16) > 0)
                v.push_back({s.atMs, static_cast<int>(s.message >> 16)});
        return v;
    }
    std::vector<std::int64_t> noteOnTimes() const {
        std::vector<std::int64_t> v;
        for (const auto& s : out.timed)
            if ((s.message & 0xFF) == 0x90)
                v.push_back(s.atMs);
        return v;
    }
    // Note-on and note-off of the clicks are paired, the last one ended.
    void expectClicksEnded() const {
        int sounding = 0;
        for (const auto& s : out.timed) {
            if ((s.message & 0xFFFF) != Metronome::clickOff)
                continue;
            sounding += (s.message >> 16) > 0 ? 1 : -1;
            ASSERT_TRUE(sounding == 0 || sounding == 1);
        }
        EXPECT_EQ(sounding, 0);
    }
};

TEST_F(GuidedModelTest, CountsInThenClicksOnEveryQuarterThroughNotesOfEveryLength) {
    // A whole, a half, a quarter, a quarter rest, 2 eighths, 4 sixteenths,
    // 8 thirty-seconds, a dotted quarter and an eighth: 3.25 whole notes.
    int k = 1;
    add(k++, "E", "01");
    add(k++, "T", "02");
    add(k++, "U", "04");
    add(k++, " ", "04");
    for (int i = 0; i < 2; ++i)
        add(k++, "E", "08");
    for (int i = 0; i < 4; ++i)
        add(k++, "T", "16");
    for (int i = 0; i < 8; ++i)
        add(k++, "E", "32");
    add(k++, "T", "04", "1");
    add(k++, "E", "08");
    model.mohanClick();

    // Count-in a quarter (3600 / 4 ms) apart, the first accented; the first
    // note one quarter after the fourth click, then one click per quarter-note
    // time, the first of each four accented. The thirty-seconds last 112 ms,
    // so the beats after them follow the notes, not a 900 ms grid; the beat at
    // the end of the last note is not played.
    // clang-format off
    const std::vector<Click> want = {
        {0, kAccent},     {900, kSoft},   {1800, kSoft},  {2700, kSoft},  // count-in
        {3600, kAccent},  {4500, kSoft},  {5400, kSoft},  {6300, kSoft},  // whole
        {7200, kAccent},  {8100, kSoft},                                  // half
        {9000, kSoft},                                                    // quarter
        {9900, kSoft},                                                    // rest
        {10800, kAccent},                                                 // eighths
        {11700, kSoft},                                                   // sixteenths
        {12600, kSoft},                                                   // 32nds
        {13496, kSoft},   {14396, kAccent},                               // dotted quarter
    };
    // clang-format on
    EXPECT_EQ(clicks(), want);
    // The drum kit is chosen before the count-in starts, so loading it delays no click.
    ASSERT_FALSE(out.timed.empty());
    EXPECT_EQ(out.timed.front().message, Metronome::drumKit);
    EXPECT_EQ(out.timed.front().atMs, 0);
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{
                                 3600, 7200, 9000, 10800, 11250, 11700, 11925, 12150, 12375, 12600,
                                 12712, 12824, 12936, 13048, 13160, 13272, 13384, 13496, 14846}));
    expectClicksEnded();
    EXPECT_EQ(prompter.reports, QStringList{QStringLiteral("演奏は終了しました。")});
}

TEST_F(GuidedModelTest, ClicksLeaveTheNoteOnsetsAsTheyAre) {
    setScore(score, "ETUIETUI", "08");
    model.mohanClick();
    const auto withBeat = noteOnTimes();
    const auto sentWith = out.timed;

    out.timed.clear();
    guidance.metronome = false;
    const std::int64_t start = clock.ms();
    model.mohanClick();
    const auto without = noteOnTimes();
    // The same onsets, one count-in (4 x 900 ms) later.
    ASSERT_EQ(withBeat.size(), 8u);
    ASSERT_EQ(without.size(), 8u);
    for (std::size_t i = 0; i < withBeat.size(); ++i)
        EXPECT_EQ(withBeat[i] - 3600, without[i] - start) << i;
    // Where a click and an onset fall together, the note goes out first.
    int together = 0;
    for (std::size_t i = 1; i < sentWith.size(); ++i)
        if ((sentWith[i].message & 0xFFFF) == Metronome::clickOff &&
            (sentWith[i - 1].message & 0xFF) == 0x90 && sentWith[i].atMs == sentWith[i - 1].atMs)
            ++together;
    EXPECT_EQ(together, 4); // the first note of each beat
}

TEST_F(GuidedModelTest, TheBeatStaysWithTheScheduleWhenWaitsWakeLate) {
    setScore(score, "ETUI", "01");
    // Every wait that has to wait wakes 5 ms late; none of it adds up.
    clock.duringWait = [&](std::int64_t from, std::int64_t to) {
        if (to > from)
            clock.t += std::chrono::milliseconds(5);
    };
    model.mohanClick();
    const auto got = clicks();
    ASSERT_EQ(got.size(), 4u + 16u);
    EXPECT_EQ(got[0].atMs, 0);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].atMs, static_cast<std::int64_t>(900 * i + 5)) << i;
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{3605, 7205, 10805, 14405}));
}

// The count-in reads the bar once; from the first note on the clicks follow
// the notes' times, so a tempo change halves the beat with the notes.
TEST_F(GuidedModelTest, ATempoChangeMovesTheBeatWithTheNotes) {
    setScore(score, "ETU", "02");
    clock.duringWait = [&, count = 0](std::int64_t, std::int64_t) mutable {
        if (++count == 2) // during the count-in
            model.hscmohanlong()->setValue(1800);
    };
    model.mohanClick();
    EXPECT_EQ(clicks(), (std::vector<Click>{{0, kAccent},
                                            {900, kSoft},
                                            {1800, kSoft},
                                            {2700, kSoft},
                                            {3600, kAccent},
                                            {4050, kSoft},
                                            {4500, kSoft},
                                            {4950, kSoft},
                                            {5400, kAccent},
                                            {5850, kSoft}}));
    EXPECT_EQ(noteOnTimes(), (std::vector<std::int64_t>{3600, 4500, 5400}));
}

TEST_F(GuidedModelTest, EscStopsTheNotesAndTheClicks) {
    struct Case {
        const char* when;
        int duringWait; // the wait, counted from 1, in which Esc is released
        std::vector<Click> clicks;
        std::size_t notes;
    };
    const Case cases[] = {
        // The count-in runs pending events after each click.
        {"count-in", 1, {{0, kAccent}, {900, kSoft}}, 0},
        // Notes sound to their end: the second half note keeps its two beats.
        {"second note", // waits: 3 clicks, the first onset, 2 per half note
         7,
         {{0, kAccent},
          {900, kSoft},
          {1800, kSoft},
          {2700, kSoft},
          {3600, kAccent},
          {4500, kSoft},
          {5400, kSoft},
          {6300, kSoft}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        out.timed.clear();
        prompter.reports.clear();
        clock.t = {};
        setScore(score, "ETUI", "02");
        clock.duringWait = [&, count = 0](std::int64_t, std::int64_t) mutable {
            if (++count == c.duringWait)
                queue([&] { live.stopflag = true; });
        };
        model.mohanClick();
        EXPECT_EQ(clicks(), c.clicks);
        EXPECT_EQ(noteOnTimes().size(), c.notes);
        expectClicksEnded();
        EXPECT_EQ(prompter.reports, QStringList{QStringLiteral("演奏は中断されました。")});
        EXPECT_FALSE(model.running());
        EXPECT_TRUE(showsCleanPage1());
    }
}

TEST_F(GuidedModelTest, TheMarkerStandsOnTheSoundingNote) {
    setScore(score, "E TY");
    guidance.metronome = false;
    std::vector<std::vector<int>> seen; // notes carrying the marker, per wait
    const auto markedNotes = [&] {
        std::vector<int> v;
        for (int n = 1; n <= 48; ++n)
            if (cellOf(n).next)
                v.push_back(n);
        return v;
    };
    clock.duringWait = [&](std::int64_t, std::int64_t) { seen.push_back(markedNotes()); };
    prompter.onReport = [&](const QString&) { seen.push_back(markedNotes()); };
    model.mohanClick();
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1}, {2}, {3}, {4}, {}}));
    EXPECT_TRUE(markedNotes().empty());

    // With the count-in the marker shows the note it leads to; off, there is none.
    seen.clear();
    guidance = {true, false, true};
    model.mohanClick();
    ASSERT_GT(seen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) // three clicks and the wait for the first note
        EXPECT_EQ(seen[i], std::vector<int>{1}) << i;
    EXPECT_TRUE(seen.back().empty());
    seen.clear();
    guidance = {false, false, false};
    model.mohanClick();
    for (const auto& v : seen)
        EXPECT_TRUE(v.empty());
}

} // namespace
