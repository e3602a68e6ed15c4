/*
 * Checks the two guiding aids of a performance: the tally of wrong notes with its one-line
 * summary, and the label that turns the tempo bar's value into quarters per minute. The tally is
 * fed in playing order and read back as sorted text. The label is compared both through its static
 * caption and through the bar it listens to.
 */
#include "perform/mistakes.h"
#include "perform/tempolabel.h"

#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace kelvitan;

namespace {

TEST(MistakeRecord, ReviewLineListsNotesInOrderWithTheirCounts) {
    struct Case {
        std::vector<int> wrongKeys; // note index of each wrong key, in the order played
        QString line;
        int first;
    };
    std::vector<int> many; // 25 notes, the 3rd twice
    for (int n = 1; n <= 25; ++n)
        many.push_back(n * 2);
    many.push_back(6);
    // A count in brackets appears from two upwards. For 1000, 1, 1 the first note is 1, the lowest
    // index and not the earliest played. The 25 notes are cut to 20 entries plus the ellipsis.
    const std::vector<Case> cases = {
        {{}, "間違えた音符: なし", 0},
        {{5}, "間違えた音符: 5", 5},
        {{17, 5, 9, 17, 17}, "間違えた音符: 5, 9, 17（3）", 5},
        {{1000, 1, 1}, "間違えた音符: 1（2）, 1000", 1},
        {many,
         "間違えた音符: 2, 4, 6（2）, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, "
         "38, 40, …",
         2},
    };
    for (const Case& c : cases) {
        MistakeRecord r;
        for (int n : c.wrongKeys)
            r.add(n);
        EXPECT_EQ(r.reviewLine(), c.line);
        EXPECT_EQ(r.first(), c.first);
        EXPECT_EQ(r.empty(), c.wrongKeys.empty());
    }
    // Twenty notes fit without the ellipsis.
    MistakeRecord twenty;
    for (int n = 1; n <= 20; ++n)
        twenty.add(n);
    EXPECT_TRUE(twenty.reviewLine().endsWith(QStringLiteral(", 19, 20")));
    twenty.clear();
    EXPECT_TRUE(twenty.empty());
    EXPECT_EQ(twenty.count(3), 0);
}

TEST(TempoLabel, ShowsQuartersPerMinuteAndFollowsTheBar) {
    struct Case {
        int v;
        const char* caption;
    };
    // The bar holds a whole note in milliseconds, so the caption is 240000 / v: 900 gives 266.67,
    // shown as 267. Zero has no tempo and shows a dash.
    const Case cases[] = {
        {0, "♩=—"},      {1, "♩=240000"}, {900, "♩=267"},
        {3600, "♩=67"},  {7200, "♩=33"},  {768, "♩=312"}, // 312.5: the even neighbour
        {2400, "♩=100"},
    };
    QWidget client;
    QScrollBar bar(Qt::Horizontal, &client);
    bar.setRange(0, 7200);
    bar.setPageStep(1); // as the window's bar
    bar.setValue(3600);
    TempoLabel label(&client, &bar);
    EXPECT_EQ(label.text(), "♩=67");
    EXPECT_EQ(label.objectName(), "tempolabel");
    EXPECT_EQ(label.geometry(), QRect(589, 368, 60, 17)); // right of the bar, on its line
    for (const Case& c : cases) {
        EXPECT_EQ(TempoLabel::caption(c.v), QString::fromUtf8(c.caption)) << c.v;
        bar.setValue(c.v);
        EXPECT_EQ(label.text(), QString::fromUtf8(c.caption)) << c.v;
    }
    // Moved the way a user moves it: arrows and track steps.
    bar.setValue(3600);
    bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(label.text(), "♩=67"); // 66.685
    // With a page step of 1, 1200 steps lead from 3599 to 2399, where 240000 / 2399 = 100.04 shows
    // as 100.
    for (int i = 0; i < 1200; ++i)
        bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar.value(), 2399);
    EXPECT_EQ(label.text(), "♩=100");
    bar.triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(label.text(), "♩=—");
}

} // namespace
