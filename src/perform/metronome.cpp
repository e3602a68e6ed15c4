#include "metronome.h"

#include "midiapi/midioutput.h"

#include <algorithm>
#include <chrono>

namespace kelvitan {

namespace {
// Lengths are sums of powers of two, and dotted ones; a code like "03" makes
// thirds, whose sums need a little room.
constexpr double kEpsilon = 1e-9;
constexpr double kQuarter = 0.25;

NoteClock::time_point::duration fractionOf(NoteClock::time_point::duration d, double f) {
    return std::chrono::duration_cast<NoteClock::time_point::duration>(
        std::chrono::duration<double, NoteClock::time_point::period>(
            static_cast<double>(d.count()) * f));
}
} // namespace

void Metronome::waitFor(time_point due) {
    // A click due now goes out at once: a wait would run the window's pending
    // work first, between a note's onset and its click.
    if (clock_.now() < due)
        clock_.waitUntil(due);
}

void Metronome::click(bool accent) {
    if (sounding_)
        out_.send(clickOff);
    out_.send(clickOn(accent ? kAccentVelocity : kBeatVelocity));
    sounding_ = true;
}

void Metronome::silence() {
    if (sounding_)
        out_.send(clickOff);
    sounding_ = false;
}

std::optional<Metronome::time_point> Metronome::countIn(int baseDuration,
                                                        const std::function<bool()>& between) {
    position_ = 0.0;
    nextBeat_ = 0;
    out_.send(drumKit);
    const auto start = clock_.now();
    const std::chrono::duration<double, std::milli> quarter(std::max(baseDuration, 0) / 4.0);
    const auto at = [&](int k) {
        return start + std::chrono::duration_cast<time_point::duration>(quarter * k);
    };
    for (int k = 0; k < kCountIn; ++k) {
        waitFor(at(k));
        click(k == 0);
        if (between && !between())
            return std::nullopt;
    }
    const time_point first = at(kCountIn);
    clock_.waitUntil(first);
    return first;
}

void Metronome::hold(time_point onset, time_point end, double wholes) {
    wholes = std::max(wholes, 0.0);
    const auto length = end - onset;
    for (;;) {
        const double beat = static_cast<double>(nextBeat_) * kQuarter;
        if (beat >= position_ + wholes - kEpsilon)
            break;
        const double into = wholes > 0.0 ? std::max(beat - position_, 0.0) / wholes : 0.0;
        waitFor(onset + fractionOf(length, into));
        click(nextBeat_ % kBeatsPerBar == 0);
        ++nextBeat_;
    }
    position_ += wholes;
    clock_.waitUntil(end);
}

} // namespace kelvitan
