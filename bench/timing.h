#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelvitan::bench {

struct Timing {
    double median = 0; // ms
    double p99 = 0;    // ms
};

// Runs `run` the given number of times and gives the median and 99th percentile of
// its wall time.
template <typename F> Timing timeRuns(F&& run, int repetitions) {
    std::vector<double> ms;
    ms.reserve(std::size_t(repetitions));
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

} // namespace kelvitan::bench
