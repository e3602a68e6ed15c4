#pragma once

#include <functional>

namespace kelvitan {

// Whether a performance runs, for the commands that refuse then. The practice
// performance is recognised by the caption of its button, the model
// performance by its own running state.
struct PerformanceState {
    std::function<bool()> modelRunning = [] { return false; };
    std::function<bool()> practiceRunning = [] { return false; };
};

} // namespace kelvitan
