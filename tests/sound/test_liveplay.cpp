/*
 * Plays keys and MIDI notes through LivePlay into a recording output and compares the exact
 * messages sent. A press sends all sound off and a note on, and is remembered in lastkey; a
 * release sends the note off and reports the key. With basenote 60, a computer key sounds as 60
 * plus its index, so E, index 12, is note 72.
 */
#include "midiapi/keyfilter.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

using namespace kelvitan;
using kelvitan::test::RecordingMidiOutput;
using Msgs = std::vector<std::uint32_t>;

TEST(LivePlay, ANewKeyCutsOffTheOneBeforeAndARepeatSendsNothing) {
    RecordingMidiOutput out;
    LivePlay live(out);
    live.basenote = 60;
    live.keyPress('E');
    live.keyPress('E'); // held: the system repeats key-down
    live.keyPress('R');
    // Releasing E clears lastkey although R was pressed later and is still held; that is why the
    // next repeat of R counts as a new press.
    ASSERT_TRUE(live.keyRelease('E'));
    EXPECT_EQ(live.lastkey, -1);
    live.keyPress('R'); // the next repeat of the still-held R starts it again
    live.keyRelease('R');
    EXPECT_EQ(out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(72), midimsg::allSoundOff,
                                  midimsg::noteOn(73), midimsg::noteOff(72), midimsg::allSoundOff,
                                  midimsg::noteOn(73), midimsg::noteOff(73)}));
}

TEST(LivePlay, EscReleaseSetsTheStopFlagAndEndsKeyZero) {
    RecordingMidiOutput out;
    LivePlay live(out);
    live.basenote = 60;
    // Nothing was pressed before, yet the release still sends a note off for index 0, which is
    // note 60.
    const auto r = live.keyRelease(vk::Escape);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->esc);
    EXPECT_EQ(r->keyIndex, 0);
    EXPECT_TRUE(live.stopflag);
    EXPECT_EQ(out.messages, (Msgs{midimsg::noteOff(60)}));
}

TEST(LivePlay, OtherKeysDoNothingAtAll) {
    RecordingMidiOutput out;
    LivePlay live(out);
    live.basenote = 60;
    // Set by hand, so that a key outside the layout can be seen to leave it alone.
    live.lastkey = 5;
    live.keyPress(0x25);
    EXPECT_FALSE(live.keyRelease(0x25));
    EXPECT_EQ(live.lastkey, 5);
    EXPECT_TRUE(out.messages.empty());
}

TEST(LivePlay, MidiNotesFoldByOctavesIntoTheKeysForPractice) {
    struct Case {
        int note;
        int keyIndex;
    };
    // Octaves are added or taken off until the index lies in 0 to 36: 59 gives -1, then 11; 127
    // gives 67, 55, 43, then 31. Index 36 is kept, so 96 is not folded to 24. The messages below
    // carry the played note, not the folded one.
    const Case cases[] = {{60, 0}, {72, 12}, {96, 36},  {59, 11},  {48, 0},  {36, 0},
                          {0, 0},  {97, 25}, {108, 36}, {109, 25}, {127, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(foldedKeyIndex(c.note, 60), c.keyIndex);
        RecordingMidiOutput out;
        LivePlay live(out);
        live.basenote = 60;
        live.notePress(c.note, 64);
        EXPECT_EQ(live.lastkey, c.keyIndex);
        const auto r = live.noteRelease(c.note);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->keyIndex, c.keyIndex);
        EXPECT_EQ(std::make_pair(r->upper, r->lower), pitchCharsOf(c.keyIndex));
        EXPECT_EQ(out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(c.note, 64),
                                      midimsg::noteOff(c.note)}));
    }
}

TEST(LivePlay, LettingGoEndsTheSoundingNoteOnceAndReportsNoRelease) {
    RecordingMidiOutput out;
    LivePlay live(out);
    live.basenote = 60;
    live.letGo(); // nothing sounds: nothing to end
    live.keyPress('Q');
    live.letGo();
    live.letGo();
    EXPECT_EQ(live.lastkey, -1);
    EXPECT_FALSE(live.stopflag);
    EXPECT_EQ(out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(70), midimsg::noteOff(70)}));

    // A MIDI key's note ends too; its release from the port is then nothing,
    // and the same key plays again.
    out.messages.clear();
    live.notePress(50, 90);
    live.letGo();
    live.letGo();
    EXPECT_EQ(live.lastkey, -1);
    EXPECT_FALSE(live.noteRelease(50));
    live.notePress(50, 90);
    EXPECT_EQ(out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(50, 90), midimsg::noteOff(50),
                    midimsg::allSoundOff, midimsg::noteOn(50, 90)}));
    // Comes after the comparison, so its note off is not in the list above.
    EXPECT_TRUE(live.noteRelease(50));
}
