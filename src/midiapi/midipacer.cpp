/*
 * Meters short messages out to a sink by counting them per clock slice. A message goes straight
 * through while nothing waits and the slice has room; otherwise send() queues it, first removing
 * queued messages it makes pointless, and drain() has to be called until it returns false. The
 * per-channel note bits cover notes sent and notes still queued, so they describe the state after
 * the queue has run out.
 */
#include "midipacer.h"

#include <algorithm>

namespace kelvitan {

namespace {

struct Parts {
    int status, channel, data1, data2;
};

Parts partsOf(std::uint32_t m) {
    return {int(m & 0xF0), int(m & 0x0F), int((m >> 8) & 0x7F), int((m >> 16) & 0x7F)};
}

// A note on with velocity 0 counts as a note off, as MIDI defines it.
bool isNoteOn(const Parts& p) {
    return p.status == 0x90 && p.data2 > 0;
}

bool isNoteOff(const Parts& p) {
    return p.status == 0x80 || (p.status == 0x90 && p.data2 == 0);
}

// All sound off, all notes off.
bool endsChannel(const Parts& p) {
    return p.status == 0xB0 && (p.data1 == 120 || p.data1 == 123);
}

} // namespace

MidiPacer::MidiPacer(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

// Slices are fixed divisions of the clock, not a sliding window: 5999 µs falls in slice 5 and 6000
// µs in slice 6, which starts with a fresh count of 8.
bool MidiPacer::roomNow() {
    const auto since = clock_().time_since_epoch();
    const std::int64_t slice =
        std::chrono::duration_cast<std::chrono::microseconds>(since).count() / kSlice.count();
    if (slice != slice_) {
        slice_ = slice;
        used_ = 0;
    }
    return used_ < kPerSlice;
}

// The direct path updates the note bits here; drain() leaves them alone because send() set them
// when it queued the message.
void MidiPacer::pass(std::uint32_t message) {
    const Parts p = partsOf(message);
    if (isNoteOn(p))
        sounding_[p.channel].set(std::size_t(p.data1));
    else if (isNoteOff(p))
        sounding_[p.channel].reset(std::size_t(p.data1));
    else if (endsChannel(p))
        sounding_[p.channel].reset();
    ++used_;
    sink_(message);
}

void MidiPacer::send(std::uint32_t message) {
    const Parts p = partsOf(message);
    std::bitset<128>& sounding = sounding_[std::size_t(p.channel)];
    if (isNoteOn(p) && sounding.test(std::size_t(p.data1)))
        return; // it sounds already (or will, once its turn comes)
    // An empty queue is required even when there is room, or a new message would overtake those
    // waiting.
    if (queue_.empty() && roomNow()) {
        pass(message);
        return;
    }
    // Over the budget the message waits its turn; what a later one makes inaudible
    // before it could sound goes from the queue unsent.
    const auto unsent = [&](const auto& match) {
        dropped_ += std::erase_if(queue_, [&](std::uint32_t q) { return match(partsOf(q)); });
    };
    if (endsChannel(p)) {
        unsent([&](const Parts& o) {
            return o.channel == p.channel && (isNoteOn(o) || isNoteOff(o) || endsChannel(o));
        });
        sounding.reset();
    } else if (isNoteOff(p)) {
        const std::size_t before = queue_.size();
        unsent([&](const Parts& o) {
            return o.channel == p.channel && isNoteOn(o) && o.data1 == p.data1;
        });
        // An unchanged queue size means no waiting note on was removed. If one was, this note off
        // is dropped with it, adding 2 to dropped_; an off for a note not marked as sounding is
        // dropped too.
        const bool started = queue_.size() == before && sounding.test(std::size_t(p.data1));
        sounding.reset(std::size_t(p.data1));
        if (!started) {
            ++dropped_; // it would end nothing that ever sounded
            return;
        }
    } else if (queue_.size() >= kMaxWaiting) {
        ++dropped_;
        return;
    } else if (isNoteOn(p)) {
        sounding.set(std::size_t(p.data1));
    } else if (p.status == 0xC0) {
        unsent([&](const Parts& o) { return o.status == 0xC0 && o.channel == p.channel; });
    }
    queue_.push_back(message);
}

bool MidiPacer::drain() {
    while (!queue_.empty() && roomNow()) {
        const std::uint32_t m = queue_.front();
        queue_.pop_front();
        ++used_;
        sink_(m);
    }
    return !queue_.empty();
}

// The sends are not added to used_, so the budget neither limits nor records them.
void MidiPacer::flush() {
    while (!queue_.empty()) {
        const std::uint32_t m = queue_.front();
        queue_.pop_front();
        sink_(m);
    }
}

void MidiPacer::clear() {
    queue_.clear();
    for (auto& channel : sounding_)
        channel.reset();
}

} // namespace kelvitan
