#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

namespace kelvitan {

// Keeps a flood of messages (a MIDI keyboard's held notes played in one pass, a
// stuck controller) within what a port takes in a moment, so that none is lost on
// the way at random. A JACK MIDI port holds about 16 short messages a millisecond
// at 48 kHz whatever its period; half that goes out in any millisecond, which
// leaves room for a cycle that comes late.
//
// Normal play goes out at once and unchanged. Beyond the budget messages wait for
// the next slices, in order, and what would be inaudible is coalesced away before
// it goes out: a note ended before it started, anything before a channel's all
// sound off, an earlier program change. A flood of live play thus comes out as its
// last key, and a model performance's next note after it. A note on for a note
// already sounding sends nothing at all: it would only strike it again.
class MidiPacer {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::uint32_t)>;

    static constexpr std::chrono::microseconds kSlice{1000};
    static constexpr int kPerSlice = 8;
    // Besides the ends of notes and channels (one each at most), no more waits.
    static constexpr std::size_t kMaxWaiting = 256;

    explicit MidiPacer(Sink sink, Clock clock = &std::chrono::steady_clock::now);

    // A packed short message, as MidiOutput::send takes it.
    void send(std::uint32_t message);
    // Sends what waits as far as this slice allows; true while some still waits.
    bool drain();
    bool waiting() const { return !queue_.empty(); }
    // Sends everything that waits now, budget or not: the port is about to close.
    void flush();
    // Messages of floods that were never sent (coalesced away, or past kMaxWaiting).
    std::uint64_t dropped() const { return dropped_; }
    // The port went away: nothing sounds, nothing waits.
    void clear();

  private:
    bool roomNow();
    void pass(std::uint32_t message);

    Sink sink_;
    Clock clock_;
    std::int64_t slice_ = -1;
    int used_ = 0;
    std::array<std::bitset<128>, 16> sounding_{};
    std::deque<std::uint32_t> queue_;
    std::uint64_t dropped_ = 0;
};

} // namespace kelvitan
