#pragma once

#include "midiapi/midioutput.h"

#include <functional>
#include <memory>

namespace kelvitan {

// What the PulseAudio stream does now, for the status bar and for timing.
struct PulseState {
    enum class Phase { Closed, Playing, Lost };
    Phase phase = Phase::Closed;
    int rate = 0;
    // The latency asked for, in frames (with PA_STREAM_ADJUST_LATENCY the
    // server splits it between its sink and the stream's own buffer).
    int tlengthFrames = 0;
    int minreqFrames = 0;
    int grantedFrames = 0; // the stream's own buffer, as the server granted it
    // Of what the server asks for, the stream leaves this much unwritten: on
    // PipeWire, until the first dropout.
    int withheldFrames = 0;
    long latencyUs = -1;  // as the server measures it; -1 until known
    int steps = 0;        // times the buffer grew after a dropout
    int dropouts = 0;     // underflows the server reported
    bool fixed = false;   // the user chose the size: it never grows
    bool resting = false; // nothing sounds: on the long queue until woken
};

// A PulseAudio playback stream that asks its source for sound whenever the
// server requests it (float32 stereo at the server's rate). After a dropout
// it grows its buffer to the next step of 1024, 1536, 2048, 3072 frames, unless
// its size was fixed (on PipeWire it first plays a little short of the server's
// own queue, and the first step is the whole of it); when the server goes away
// it keeps trying to reconnect. While its source writes only silence it rests
// on a long queue (PulseAudio, a size not fixed) until wake().
// The stream's loop runs a thread of its own; the source and the listener are
// called there.
class PulseStream {
  public:
    // Fills the buffer; true when it wrote only silence and will go on so
    // until woken (the stream may then rest).
    using Source = std::function<bool(float* interleaved, int frames)>;
    // Told of every change of state: connected, grown, lost, latency known.
    using Listener = std::function<void()>;
    // The server went away: what sounded is to end, as nobody heard it end.
    using Lost = std::function<void()>;

    PulseStream();
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Connects to the server and learns its rate; no stream plays yet.
    OpenResult connect(const char* appName);
    // The rate the server plays at (0 before connect()).
    int serverRate() const;
    // Starts playing at serverRate() with a buffer of the given frames (0: the
    // first step); unless fixed, it grows to the next step after a dropout. A
    // stream made again after a reconnection keeps the rate and the size.
    OpenResult start(Source source, int frames, bool fixed, Lost onLost);
    void close();

    PulseState state() const;
    void setListener(Listener listener);
    // The source has something to play: a resting stream takes up its short
    // queue at once. From any thread, without a lock; cheap when not resting.
    void wake();

    static constexpr int kSteps[] = {1024, 1536, 2048, 3072};

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kelvitan
