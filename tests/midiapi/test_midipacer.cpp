#include "midiapi/midipacer.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

using namespace kelvitan;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t noteOn(int n, int v = 0x79) {
    return 0x90u | std::uint32_t(n) << 8 | std::uint32_t(v) << 16;
}
constexpr std::uint32_t noteOff(int n) {
    return noteOn(n, 0);
}
constexpr std::uint32_t kAllSoundOff = 0x78B0;

struct Paced {
    Clock::time_point now{};
    std::vector<std::uint32_t> sent;
    std::map<std::int64_t, int> perSlice; // sent in each millisecond
    MidiPacer pacer{
        [this](std::uint32_t m) {
            sent.push_back(m);
            ++perSlice[std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch())
                           .count() /
                       MidiPacer::kSlice.count()];
        },
        [this] { return now; }};

    void drainAll() {
        while (pacer.drain())
            now += MidiPacer::kSlice;
    }
    // The notes the sent messages leave sounding.
    std::vector<int> stillSounding() const {
        std::vector<bool> on(128);
        for (std::uint32_t m : sent) {
            const int status = int(m & 0xF0), n = int(m >> 8 & 0x7F), v = int(m >> 16 & 0x7F);
            if (status == 0x90)
                on[std::size_t(n)] = v > 0;
            else if (status == 0xB0 && n == 120)
                on.assign(128, false);
        }
        std::vector<int> out;
        for (int n = 0; n < 128; ++n)
            if (on[std::size_t(n)])
                out.push_back(n);
        return out;
    }
};

} // namespace

TEST(MidiPacer, PlayWithinTheBudgetGoesOutAtOnceAndUnchanged) {
    Paced p;
    // Live play of one key, then Esc's note off for a note that does not sound.
    const std::vector<std::uint32_t> play{kAllSoundOff, noteOn(72), noteOff(72), noteOff(60)};
    for (std::uint32_t m : play)
        p.pacer.send(m);
    EXPECT_EQ(p.sent, play);
    EXPECT_FALSE(p.pacer.waiting());
    EXPECT_EQ(p.pacer.dropped(), 0u);

    // A note on for a note already sounding strikes nothing again.
    p.sent.clear();
    p.pacer.send(noteOn(74));
    p.pacer.send(noteOn(74));
    EXPECT_EQ(p.sent, std::vector<std::uint32_t>{noteOn(74)});
}

TEST(MidiPacer, AFloodKeepsToTheBudgetOfEachSliceAndTheNoteAfterItStillSounds) {
    const struct {
        const char* what;
        Clock::duration between; // time from one message to the next
        int messages;
    } floods[] = {
        {"all in one pass", Clock::duration::zero(), 30000},
        {"97,000 a second", std::chrono::nanoseconds(10309), 30000},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        Paced p;
        std::mt19937 random(7);
        // A keyboard's notes as live play sends them: all sound off, note on, note off.
        for (int i = 0; i < f.messages / 3; ++i) {
            const int n = 36 + int(random() % 60);
            for (std::uint32_t m : {kAllSoundOff, noteOn(n), noteOff(n)}) {
                p.pacer.send(m);
                p.now += f.between;
            }
        }
        // The model performance's next note comes right after the flood's last key.
        p.pacer.send(noteOn(80));
        p.drainAll();
        for (const auto& [slice, count] : p.perSlice)
            ASSERT_LE(count, MidiPacer::kPerSlice) << "slice " << slice;
        EXPECT_EQ(p.stillSounding(), std::vector<int>{80});
        EXPECT_EQ(p.sent.back(), noteOn(80));
        EXPECT_GT(p.pacer.dropped(), 0u);
        EXPECT_EQ(p.sent.size() + p.pacer.dropped(), std::size_t(f.messages / 3 * 3 + 1));
    }
}

TEST(MidiPacer, WhatEndsASoundWaitsRatherThanBeingLost) {
    Paced p;
    // The budget filled with notes that keep sounding, then their ends.
    for (int n = 60; n < 60 + MidiPacer::kPerSlice; ++n)
        p.pacer.send(noteOn(n));
    for (int n = 60; n < 60 + MidiPacer::kPerSlice; ++n)
        p.pacer.send(noteOff(n));
    p.pacer.send(noteOn(90));  // over the budget: never starts
    p.pacer.send(noteOff(90)); // so its end ends nothing
    ASSERT_EQ(p.sent.size(), std::size_t(MidiPacer::kPerSlice));
    EXPECT_TRUE(p.pacer.waiting());
    p.drainAll();
    EXPECT_EQ(p.sent.size(), std::size_t(2 * MidiPacer::kPerSlice));
    EXPECT_TRUE(p.stillSounding().empty());
    EXPECT_EQ(p.pacer.dropped(), 2u);

    // Closing sends what waits at once.
    p.now += MidiPacer::kSlice;
    for (int n = 40; n < 40 + MidiPacer::kPerSlice; ++n)
        p.pacer.send(noteOn(n));
    p.pacer.send(kAllSoundOff);
    ASSERT_TRUE(p.pacer.waiting());
    p.pacer.flush();
    EXPECT_FALSE(p.pacer.waiting());
    EXPECT_TRUE(p.stillSounding().empty());
}
