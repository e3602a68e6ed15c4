/*
 * Sends accompaniment events through a single cursor, next_, that playUntil and skipTo push
 * forward by way of send. On the way out send picks the channel, scales note-on velocities and
 * records the notes and pedals put down, which is what endAll later releases. Only rewind and
 * setAccompaniment move the cursor back.
 */
#include "accompanimentplayer.h"

#include "midiapi/midioutput.h"

#include <algorithm>

namespace kelvitan {

namespace {
constexpr int kMelodyChannel = 0;
constexpr int kDrumChannel = 9;
constexpr std::uint8_t kSustain = 64;
} // namespace

void AccompanimentPlayer::setAccompaniment(const Accompaniment* accompaniment) {
    // Must come before the cursor is reset: the old events' own note-offs will not be sent any
    // more.
    endAll();
    acc_ = accompaniment;
    next_ = 0;
    for (int ch = 0; ch < 16; ++ch)
        map_[std::size_t(ch)] = ch;
    if (!acc_)
        return;
    std::array<bool, 16> used{};
    for (const AccompanimentEvent& e : acc_->events)
        used[e.status & 15] = true;
    if (!used[kMelodyChannel])
        return;
    // The first channel no part uses; with all sixteen taken, the last shares.
    int free = 15;
    for (int ch = 1; ch < 16; ++ch)
        if (ch != kDrumChannel && !used[std::size_t(ch)]) {
            free = ch;
            break;
        }
    // With parts on channels 0, 1 and 2, channel 0 goes out on 3.
    map_[kMelodyChannel] = free;
}

void AccompanimentPlayer::setVolume(int percent) {
    volume_ = std::clamp(percent, 1, kFullVolume);
}

void AccompanimentPlayer::rewind() {
    endAll();
    next_ = 0;
}

void AccompanimentPlayer::send(const AccompanimentEvent& e, bool noteOns) {
    const int ch = channelFor(e.status);
    const std::uint8_t status = std::uint8_t((e.status & 0xF0) | ch);
    std::uint8_t data2 = e.data2;
    if (e.isNoteOn()) {
        if (!noteOns)
            return;
        // Never 0, because a note-on with velocity 0 means note-off in MIDI: velocity 1 at 10
        // percent gives 0 and is raised to 1.
        data2 = std::uint8_t(std::max(1, e.data2 * volume_ / kFullVolume));
        sounding_.insert({ch, e.data1});
    } else if (e.isNoteOff()) {
        // A note that was never started (skipped, or ended already) needs no end.
        if (sounding_.erase({ch, e.data1}) == 0)
            return;
    } else if ((e.status & 0xF0) == 0xB0 && e.data1 == kSustain && e.data2 >= 64) {
        // The bit stays set when the pedal lifts again; endAll then merely sends one more
        // pedal-up.
        pedals_ = std::uint16_t(pedals_ | (1u << ch));
    }
    out_.send(std::uint32_t(status) | std::uint32_t(e.data1) << 8 | std::uint32_t(data2) << 16);
}

void AccompanimentPlayer::playUntil(long long tick, bool including) {
    if (!acc_)
        return;
    const auto& ev = acc_->events;
    // Stops at the first event that is not due, so the events must be sorted by tick.
    while (next_ < ev.size() && (ev[next_].tick < tick || (including && ev[next_].tick == tick)))
        send(ev[next_++], true);
}

void AccompanimentPlayer::skipTo(long long tick) {
    if (!acc_)
        return;
    const auto& ev = acc_->events;
    while (next_ < ev.size() && ev[next_].tick < tick)
        send(ev[next_++], false);
}

bool AccompanimentPlayer::nextTick(long long& tick) const {
    if (!acc_ || next_ >= acc_->events.size())
        return false;
    tick = acc_->events[next_].tick;
    return true;
}

void AccompanimentPlayer::endAll() {
    // The set holds channels as sent, so they are not mapped again.
    for (const auto& [ch, note] : sounding_)
        out_.send(std::uint32_t(0x80 | ch) | std::uint32_t(note) << 8);
    sounding_.clear();
    for (int ch = 0; ch < 16; ++ch)
        if (pedals_ & (1u << ch))
            out_.send(std::uint32_t(0xB0 | ch) | std::uint32_t(kSustain) << 8);
    pedals_ = 0;
}

} // namespace kelvitan
