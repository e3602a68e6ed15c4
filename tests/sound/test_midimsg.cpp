/*
 * Compares the packed MIDI messages with fixed numbers and holds the instrument list to its order
 * and texts. The program changes take their numbers from that list, so both tests depend on its
 * positions 0 to 2.
 */
#include "sound/instruments.h"
#include "sound/midimsg.h"

#include <gtest/gtest.h>

using namespace kelvitan;

TEST(MidiMessages, PackedValuesOfEveryMessageTheProgramSends) {
    struct Case {
        const char* what;
        std::uint32_t value;
        std::uint32_t expected;
    };
    // The status is in the lowest byte, then the note, then the velocity: note 72 is 0x48, which
    // gives 0x794890. Note off is a note on, 0x90, with velocity 0.
    const Case cases[] = {
        {"note on 72", midimsg::noteOn(72), 72u * 256u + 0x790090u},
        {"note on 72 bytes", midimsg::noteOn(72), 0x00794890u},
        {"note on 96", midimsg::noteOn(96), 0x00796090u},
        {"note off 72", midimsg::noteOff(72), 0x00004890u},
        {"note off 60", midimsg::noteOff(60), 0x00003C90u},
        {"all sound off", midimsg::allSoundOff, 0x000078B0u},
        {"organ", midimsg::programChange(instruments()[0].program), 0x000014C0u},
        {"piano", midimsg::programChange(instruments()[1].program), 0x000000C0u},
        {"guitar", midimsg::programChange(instruments()[2].program), 0x000018C0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
}

TEST(MidiMessages, InstrumentItemsInMenuOrder) {
    EXPECT_EQ(QString::fromLatin1(instruments()[0].name), "organ");
    EXPECT_EQ(instruments()[0].caption, QStringLiteral("オルガン"));
    EXPECT_EQ(QString::fromLatin1(instruments()[1].name), "piano");
    EXPECT_EQ(instruments()[1].caption, QStringLiteral("ピアノ"));
    EXPECT_EQ(QString::fromLatin1(instruments()[2].name), "guiter");
    EXPECT_EQ(instruments()[2].caption, QStringLiteral("ギター"));
}
