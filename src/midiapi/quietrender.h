#pragma once

#include <atomic>
#include <cstdint>

typedef struct _fluid_synth_t fluid_synth_t;

namespace kelvitan {

struct FluidLibrary;

// Renders the synth into an interleaved stereo buffer for a sound server that
// asks for it, and writes plain zeros instead while nothing sounds: no voice,
// and the reverb and chorus tails below hearing for a while. A message sent to
// the synth wakes it at once, so the first note renders in the next request.
// render() runs on the audio thread; wake() on any thread, without a lock.
class QuietRenderer {
  public:
    QuietRenderer(const FluidLibrary& fluid, fluid_synth_t* synth, int rate);

    void render(float* interleaved, int frames);
    void wake() { woken_.store(true, std::memory_order_release); }
    // Resting, and not woken since (for the window thread or a test).
    bool quiet() const { return quiet_ && !woken_.load(std::memory_order_acquire); }
    // Frames the synth itself rendered, for telling rendering from zeros.
    std::int64_t renderedFrames() const { return rendered_; }

    // Below this peak (-100 dBFS) a tail is gone for any listener.
    static constexpr float kInaudible = 1e-5f;
    // How long output must stay inaudible, with no voice left, before the
    // synth rests; longer than any gap inside a sounding tail.
    static constexpr int kRestAfterMs = 300;

  private:
    const FluidLibrary& fluid_;
    fluid_synth_t* synth_;
    int restAfterFrames_;
    std::atomic<bool> woken_{false};
    bool quiet_ = false;
    int inaudibleFrames_ = 0;
    std::int64_t rendered_ = 0;
};

} // namespace kelvitan
