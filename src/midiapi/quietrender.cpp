#include "quietrender.h"

#include "fluidlibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvitan {

QuietRenderer::QuietRenderer(const FluidLibrary& fluid, fluid_synth_t* synth, int rate)
    : fluid_(fluid), synth_(synth), restAfterFrames_(std::max(1, rate) / 1000 * kRestAfterMs) {}

void QuietRenderer::render(float* interleaved, int frames) {
    if (frames <= 0)
        return;
    if (woken_.exchange(false, std::memory_order_acq_rel)) {
        quiet_ = false;
        inaudibleFrames_ = 0;
    }
    if (quiet_) {
        std::memset(interleaved, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
        return;
    }
    fluid_.fluid_synth_write_float(synth_, frames, interleaved, 0, 2, interleaved, 1, 2);
    rendered_ += frames;
    float peak = 0.f;
    for (int i = 0; i < 2 * frames; ++i)
        peak = std::max(peak, std::fabs(interleaved[i]));
    if (peak >= kInaudible) {
        inaudibleFrames_ = 0;
        return;
    }
    inaudibleFrames_ = std::min(inaudibleFrames_ + frames, restAfterFrames_);
    // A voice that sounds nothing yet (a slow attack) keeps the synth rendering;
    // the count is asked only once the output has been inaudible long enough.
    if (inaudibleFrames_ >= restAfterFrames_ &&
        fluid_.fluid_synth_get_active_voice_count(synth_) == 0)
        quiet_ = true;
}

} // namespace kelvitan
