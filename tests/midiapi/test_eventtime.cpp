/*
 * Checks how event stamps from a foreign clock become times on our own. The tests feed pairs of
 * stamp and receipt to a map and then ask it for one stamp; the expected values take the smallest
 * gap seen as the clocks' difference, capped by the event's own receipt. A last test checks the
 * time carried by a note from MIDI input.
 */
#include "midiapi/eventtime.h"
#include "midiapi/midiinput.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kelvitan;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

using TP = EventTimeMap::time_point;

// The window system's clock stands 5000 ms behind ours: an event stamped s
// happens at s + 5000 on our clock, and is received some time after.
using Ms = std::chrono::duration<double, std::milli>;

TP ours(double ms) {
    return TP(std::chrono::duration_cast<TP::duration>(Ms(ms)));
}

double msOf(TP t) {
    return std::chrono::duration_cast<Ms>(t.time_since_epoch()).count();
}

TEST(EventTimeMap, TheQuickestReceiptGivesTheClocksDifferenceAndALateOneCannotSpoilIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, double>> seen; // stamp, received (ms, ours)
        std::uint64_t stamp;
        double receivedMs;
        double expectMs;
    };
    // In the busy loop case the gaps are 5000.4 and 5000.2, so stamp 100 maps to 5100.2. In the
    // last case 5000.9 would give 5100.9, past the receipt, so 5100.5 stands.
    const std::vector<Case> cases = {
        {"nothing seen yet: the receipt", {}, 100, 5190.0, 5190.0},
        {"a stamp of 0 is no stamp", {{50, 5050.4}}, 0, 5190.0, 5190.0},
        {"one prompt event", {{50, 5050.4}}, 100, 5190.0, 5100.4},
        {"a busy loop received the key itself 90 ms late",
         {{50, 5050.4}, {60, 5060.2}},
         100,
         5190.0,
         5100.2},
        {"late receipts before do not move it",
         {{50, 5080.0}, {60, 5060.3}, {70, 5140.0}},
         100,
         5100.3,
         5100.3},
        {"never after its own receipt", {{50, 5050.9}}, 100, 5100.5, 5100.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventTimeMap map;
        for (const auto& [stamp, received] : c.seen)
            map.observe(stamp, ours(received));
        const TP at = map.map(c.stamp, ours(c.receivedMs));
        EXPECT_NEAR(msOf(at), c.expectMs, 0.001);
    }
}

TEST(EventTimeMap, OldReceiptsAgeOutAndAWrappedClockStartsAfresh) {
    EventTimeMap map;
    map.observe(1000, ours(6000.0)); // difference 5000
    // A minute and more later, the clocks stand 2 ms further apart.
    const double later = 1000.0 + 1000.0 * (EventTimeMap::kMemory.count() + 1);
    // The new gap is 5002.5. If the old, smaller gap of 5000 were still remembered, the result
    // would be 2.5 ms too early.
    map.observe(static_cast<std::uint64_t>(later), ours(later + 5002.5));
    EXPECT_NEAR(msOf(map.map(static_cast<std::uint64_t>(later) + 10, ours(later + 5100.0))),
                later + 5012.5, 0.001);

    // X time stamps wrap at 32 bits: 10 ms before the wrap, then 20 ms after it.
    EventTimeMap wrapping;
    wrapping.observe(4294967286u, ours(1000.0));
    // The gap from before the wrap is hugely negative and would win as the smallest, so it must be
    // dropped. The new gap is 1030 - 20 = 1010, and stamp 30 maps to 1040.
    wrapping.observe(20, ours(1030.0));
    EXPECT_NEAR(msOf(wrapping.map(30, ours(1060.0))), 1040.0, 0.001);
}

class StampedInput final : public MidiInput {
  public:
    QStringList ports() override { return {}; }
    OpenResult open(const QString&) override { return {}; }
    void close() override {}
    QString openedPort() const override { return {}; }
    void play(const std::vector<std::uint8_t>& bytes) { received(bytes.data(), bytes.size()); }
};

TEST(MidiInputTime, ANoteCarriesItsReceiptNotItsDelivery) {
    StampedInput in;
    QSignalSpy notes(&in, &MidiInput::note);
    const auto before = std::chrono::steady_clock::now();
    in.play({0x90, 60, 100});
    // Taken before events are processed, so a time set only on delivery would fall after it.
    const auto after = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    ASSERT_EQ(notes.count(), 1);
    const auto n = notes[0][0].value<MidiNote>();
    EXPECT_EQ(n, (MidiNote{60, 100}));
    EXPECT_GE(n.at, before);
    EXPECT_LE(n.at, after);
}

} // namespace
