/*
 * Feeds MIDI byte streams through NoteParser one byte at a time and compares the notes that come
 * out, then asks RtMidiInput for a port that is not there. Each stream gets a fresh parser, so
 * running status never carries over from one case to the next. The port test follows the failure
 * path and needs no MIDI device.
 */
#include "midiapi/midiinput.h"
#include "midiapi/rtmidiinput.h"

#include <gtest/gtest.h>
#include <vector>

namespace kelvitan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Notes = std::vector<MidiNote>;

// push gives a note only on the byte that completes one, so 0x90, 60, 100 adds nothing until the
// 100 arrives.
Notes parse(const Bytes& bytes) {
    NoteParser p;
    Notes out;
    for (std::uint8_t b : bytes)
        if (const auto n = p.push(b))
            out.push_back(*n);
    return out;
}

TEST(NoteParser, ReadsTheNotesOfAByteStream) {
    struct Case {
        const char* name;
        Bytes bytes;
        Notes expected;
    };
    // The expected pairs hold note number and velocity, and a release is 0 whatever velocity the
    // note off carried: 0x80, 60, 64 gives {60, 0}.
    const Case cases[] = {
        {"note on and note off", {0x90, 60, 100, 0x80, 60, 64}, {{60, 100}, {60, 0}}},
        {"velocity 0 is a release", {0x90, 62, 80, 0x90, 62, 0}, {{62, 80}, {62, 0}}},
        {"running status",
         {0x90, 60, 100, 60, 0, 64, 90, 64, 0},
         {{60, 100}, {60, 0}, {64, 90}, {64, 0}}},
        {"running status of note off", {0x80, 60, 0, 62, 5}, {{60, 0}, {62, 0}}},
        {"any channel", {0x9F, 70, 1, 0x83, 70, 0}, {{70, 1}, {70, 0}}},
        {"clock and active sensing inside a message",
         {0x90, 0xF8, 60, 0xFE, 100, 0xF8, 60, 0xFA, 0},
         {{60, 100}, {60, 0}}},
        {"controllers, program change, pressure, pitch bend dropped, each with its length",
         {0xB0, 64, 127, 0xC0, 5, 0xD0, 40, 0xE0, 0, 64, 0xA0, 60, 30, 0x90, 61, 70},
         {{61, 70}}},
        {"running status of a controller reads past its data", {0xB0, 7, 100, 10, 64}, {}},
        {"SysEx ends running status",
         {0x90, 60, 100, 0xF0, 0x7E, 60, 0x7F, 0xF7, 60, 0},
         {{60, 100}}},
        {"system common ends running status", {0x90, 60, 100, 0xF2, 1, 2, 60, 0}, {{60, 100}}},
        {"data before any status", {60, 100, 0x90, 65, 9}, {{65, 9}}},
        {"a message cut off by a new status", {0x90, 60, 0x90, 62, 50}, {{62, 50}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.bytes), c.expected);
    }
}

TEST(RtMidiInput, UnknownPortFailsWithTheNameAndTheAvailablePorts) {
    const QString name = QStringLiteral("Kelvitan test keyboard that does not exist");
    RtMidiInput in;
    const OpenResult r = in.open(name);
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(name)) << r.error.toStdString();
    // The error has to list each port of this machine; with no ports the loop body does not run.
    for (const QString& port : RtMidiInput::listPorts()) {
        EXPECT_TRUE(port.contains(QStringLiteral(": "))) << port.toStdString();
        EXPECT_TRUE(r.error.contains(port)) << port.toStdString();
    }
    EXPECT_TRUE(in.openedPort().isEmpty());
    // Closing an input that never opened, and closing it again, has to be harmless.
    in.close();
    in.close();
}

} // namespace
} // namespace kelvitan
