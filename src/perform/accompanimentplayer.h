#pragma once

#include "score/accompaniment.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>

namespace kelvitan {

class MidiOutput;

// Sends an accompaniment's events in order through the output, keeping count of the notes
// it left sounding so that any stop can end them. The melody keeps channel 1: a part that
// came on it plays on the first channel no other part uses. Velocities are scaled by the
// volume.
class AccompanimentPlayer {
  public:
    explicit AccompanimentPlayer(MidiOutput& out) : out_(out) {}

    static constexpr int kTicksPerWhole = 4 * kAccompanimentTicksPerQuarter;
    static constexpr int kFullVolume = 100;

    // Null or empty is nothing to play. The accompaniment must outlive its use here.
    void setAccompaniment(const Accompaniment* accompaniment);
    bool hasEvents() const { return acc_ && !acc_->empty(); }
    // Percent of the velocities as they came, 1..100.
    void setVolume(int percent);
    int volume() const { return volume_; }

    // Back to beat 0, every sounding note ended.
    void rewind();
    // Sends every event before `tick` (or at it, when `including`) not yet sent.
    void playUntil(long long tick, bool including);
    // Moves on to `tick` without playing what lies before it: the notes it would have
    // started stay silent, those it would have ended end, programs and controllers apply.
    void skipTo(long long tick);
    // The tick of the next event to send; false when all are sent.
    bool nextTick(long long& tick) const;
    // Ends every sounding note (and lifts the sustain pedal where one was used).
    void endAll();
    bool anySounding() const { return !sounding_.empty(); }

    // The channel an event of the stored channel goes out on.
    int channelFor(int stored) const { return map_[std::size_t(stored & 15)]; }

  private:
    void send(const AccompanimentEvent& e, bool noteOns);

    MidiOutput& out_;
    const Accompaniment* acc_ = nullptr;
    std::size_t next_ = 0;
    int volume_ = kFullVolume;
    std::array<int, 16> map_{};
    std::set<std::pair<int, int>> sounding_; // channel as sent, note
    std::uint16_t pedals_ = 0;               // channels, as sent, whose pedal went down
};

} // namespace kelvitan
