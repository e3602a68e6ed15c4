/*
 * Steps one run from pass to pass. A mistake marks the pass or restarts it at once; the end of a
 * pass gives goal, stop or another pass. Tempo changes and the clearing of the mark happen
 * together in nextPass.
 */
#include "passagerun.h"

#include <algorithm>

namespace kelvitan {

TrainerSettings TrainerSettings::bounded() const {
    TrainerSettings s = *this;
    s.start = std::clamp(s.start, kMinPercent, kMaxPercent);
    s.step = std::clamp(s.step, 1, kMaxStep);
    s.goal = std::clamp(s.goal, s.start, kMaxPercent);
    return s;
}

PassageRun::PassageRun(Passage range, PassageOptions options) : range_(range), options_(options) {
    options_.settings = options_.settings.bounded();
    if (options_.trainer)
        percent_ = options_.settings.start;
}

double PassageRun::scaledDuration(int baseDuration) const {
    // At 80 per cent, 2000 ms becomes 2500.
    return double(baseDuration) * 100.0 / double(percent_);
}

bool PassageRun::mistake() {
    dirty_ = true;
    if (!options_.restartOnMistake)
        return false;
    nextPass(false);
    return true;
}

PassageRun::Next PassageRun::passEnded(bool clean) {
    clean = clean && !dirty_;
    if (options_.trainer && clean && percent_ >= options_.settings.goal)
        return Next::Goal;
    if (!options_.repeats())
        return Next::Stop;
    nextPass(clean);
    return Next::Again;
}

void PassageRun::nextPass(bool clean) {
    ++pass_;
    dirty_ = false;
    if (!options_.trainer)
        return;
    const TrainerSettings& s = options_.settings;
    // With step 5 and goal 100, a clean pass at 98 leads to 100; start is the floor after a faulty
    // one.
    percent_ = clean ? std::min(percent_ + s.step, s.goal) : std::max(percent_ - s.step, s.start);
}

} // namespace kelvitan
