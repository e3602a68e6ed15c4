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

void MidiPacer::enqueueEnding(std::uint32_t message) {
    // One of each is enough; what a channel's end covers waits no more.
    const Parts p = partsOf(message);
    if (endsChannel(p)) {
        std::erase_if(queue_, [&](std::uint32_t q) {
            const Parts o = partsOf(q);
            return o.channel == p.channel && (isNoteOff(o) || endsChannel(o));
        });
        sounding_[p.channel].reset();
    } else if (isNoteOff(p)) {
        sounding_[p.channel].reset(std::size_t(p.data1));
    }
    queue_.push_back(message);
}

void MidiPacer::send(std::uint32_t message) {
    const Parts p = partsOf(message);
    if (isNoteOn(p) && sounding_[p.channel].test(std::size_t(p.data1)))
        return; // it sounds already
    if (queue_.empty() && roomNow()) {
        pass(message);
        return;
    }
    if (isNoteOn(p)) {
        ++dropped_;
    } else if (isNoteOff(p)) {
        if (sounding_[p.channel].test(std::size_t(p.data1)))
            enqueueEnding(message);
        else
            ++dropped_; // nothing of it sounds: it would end nothing
    } else if (endsChannel(p)) {
        enqueueEnding(message);
    } else if (queue_.size() < kMaxWaiting) {
        // A program change keeps its place; only the last of a channel's counts.
        std::erase_if(queue_, [&](std::uint32_t q) {
            const Parts o = partsOf(q);
            return o.status == p.status && o.channel == p.channel && p.status == 0xC0;
        });
        queue_.push_back(message);
    } else {
        ++dropped_;
    }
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
