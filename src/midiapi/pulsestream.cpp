#include "pulsestream.h"

#include "pulseloop.h"
#include "realtime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <string>

namespace kelvitan {

namespace {

constexpr int kBytesPerFrame = 2 * sizeof(float);
// Dropouts come in bursts (the late writes of one stall, the server moving its
// sink to the new latency): once the buffer has grown, the new size gets this
// long before another dropout counts.
constexpr pa_usec_t kGrowGraceUs = 3000 * 1000;
// A new stream's first moments underflow on many servers while the sink
// settles to its latency; nothing sounds yet then, so they do not count.
constexpr pa_usec_t kStartGraceUs = 2000 * 1000;
constexpr pa_usec_t kRetryUs = 500 * 1000;
// The latency the status bar shows is read once the stream has played this long.
constexpr int kSettleMs = 250;

// PipeWire's PulseAudio interface fills a stream's queue to three of its
// minimum requests (3 x 256 frames) on top of its own quantum, whatever the
// stream asks: 1024 frames in all, where PulseAudio itself plays the same
// request with about 200 frames less. Left this much short of what the server
// asks for, the queue stays 4 ms shorter, and still a whole request ahead.
constexpr int kPipeWireShortMs = 4;

// While nothing sounds the stream asks for a queue this long: the server wakes
// it about 35 times a second instead of 125. The first message to the synth
// drops the queued silence and asks for the short queue again, so that note
// plays from the front of a queue of its own.
constexpr int kRestingFrames = 4096;
// Dropouts as the queue changes size are of silence, or of the server moving
// its sink: they do not count.
constexpr pa_usec_t kRestGraceUs = 500 * 1000;

// FluidSynth's own default for its audio threads.
constexpr int kRealtimePriority = 60;

// The server asks for this much at a time: small enough that a key waits
// little for the next request, large enough that the wake-ups cost little.
// From 1536 frames on a sixth: 1536 / 256 is the size that held without
// dropouts under load in the trials of a hand-written stream.
int minreqFor(int tlength) {
    return std::max(32, tlength >= 1536 ? tlength / 6 : tlength / 8);
}

// What the stream asks of the server for a buffer of `tlength` frames; the
// rest is left to the server. A stream that leaves part of each request
// unwritten asks to start (and to go on after a dropout) with less than the
// server's default, three quarters of its queue, which it might never reach.
pa_buffer_attr bufferFor(int tlength, bool withholding = false) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(tlength * kBytesPerFrame);
    attr.prebuf = withholding ? static_cast<std::uint32_t>(tlength / 4 * kBytesPerFrame)
                              : static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(minreqFor(tlength) * kBytesPerFrame);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

QString contextError(pa_context* c) {
    return QString::fromLocal8Bit(pa_strerror(c ? pa_context_errno(c) : PA_ERR_UNKNOWN));
}

} // namespace

struct PulseStream::Impl {
    std::unique_ptr<PulseLoop> loop;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* retry = nullptr;
    QByteArray appName;
    std::string sinkName; // where the stream will play

    Source source;
    Lost onLost;
    bool closing = false;
    int requestFrames = 0;  // the tlength asked for
    bool pipewire = false;  // the server is PipeWire's PulseAudio interface
    int withheldFrames = 0; // left unwritten of every request (PipeWire, first step)
    int rate = 0;           // the stream's, read on the audio thread
    std::int64_t writtenFrames = 0;
    bool latencyAnnounced = false;
    pa_usec_t countFrom = 0; // dropouts before this are not the buffer's
    bool growing = false;

    mutable std::mutex stateMutex; // never taken while rendering, only on changes
    PulseState st;
    // Resting: the long queue, while the source writes only zeros (PulseAudio
    // itself, a size not fixed; PipeWire's interface changes its whole graph's
    // quantum with it). `wakes` counts the messages that end a rest.
    bool restAllowed = false;
    std::atomic<bool> resting{false};
    std::atomic<std::uint64_t> wakes{0};
    std::int64_t activeFrames = 0; // written since the short queue came back

    std::atomic<long> latencyUs{-1};
    std::atomic<int> dropouts{0};
    bool prioritySet = false;
    std::mutex listenerMutex;
    Listener listener;

    void notify() {
        std::lock_guard lock(listenerMutex);
        if (listener)
            listener();
    }
    void setPhase(PulseState::Phase phase) {
        std::lock_guard lock(stateMutex);
        st.phase = phase;
    }

    bool waitContext();
    OpenResult makeStream();
    void freeConnection();
    void lost();
    void scheduleRetry();
    void reconnect();
    void grow();
    void readAttr();
    void rest(std::uint64_t wakesBefore);
    void endRest(bool dropSilence);
    // Asks for a queue of another size; the dropouts of the change do not count.
    void changeQueue(const pa_buffer_attr& attr);

    static void contextState(pa_context* c, void* u);
    static void serverInfo(pa_context*, const pa_server_info* info, void* u);
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* u);
    void waitFor(pa_operation* op) {
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            loop->wait();
        pa_operation_unref(op);
    }
    static void streamState(pa_stream* s, void* u);
    static void write(pa_stream* s, std::size_t bytes, void* u);
    static void underflow(pa_stream* s, void* u);
    static void attrSet(pa_stream* s, int success, void* u);
    static void retryDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u);
};

void PulseStream::Impl::contextState(pa_context* c, void* u) {
    auto* d = static_cast<Impl*>(u);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (d->st.phase == PulseState::Phase::Lost && !d->closing)
            d->reconnect(); // the server is back
        d->loop->signal();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (!d->closing && d->st.phase == PulseState::Phase::Playing)
            d->lost();
        else if (!d->closing && d->st.phase == PulseState::Phase::Lost)
            d->scheduleRetry(); // not back yet
        d->loop->signal();
        break;
    default:
        break;
    }
}

void PulseStream::Impl::serverInfo(pa_context*, const pa_server_info* info, void* u) {
    auto* d = static_cast<Impl*>(u);
    if (info) {
        std::lock_guard lock(d->stateMutex);
        d->st.rate = static_cast<int>(info->sample_spec.rate);
        d->sinkName = info->default_sink_name ? info->default_sink_name : "";
        d->pipewire = info->server_name && std::strstr(info->server_name, "PipeWire");
    }
    d->loop->signal();
}

void PulseStream::Impl::sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* u) {
    auto* d = static_cast<Impl*>(u);
    if (info && eol == 0) {
        std::lock_guard lock(d->stateMutex);
        d->st.rate = static_cast<int>(info->sample_spec.rate);
    }
    if (eol != 0)
        d->loop->signal();
}

void PulseStream::Impl::streamState(pa_stream* s, void* u) {
    auto* d = static_cast<Impl*>(u);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED && d->st.phase == PulseState::Phase::Playing && !d->closing)
        d->lost();
    if (state == PA_STREAM_READY)
        d->countFrom = pa_rtclock_now() + kStartGraceUs;
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        d->loop->signal();
}

void PulseStream::Impl::write(pa_stream* s, std::size_t bytes, void* u) {
    auto* d = static_cast<Impl*>(u);
    if (!d->prioritySet) {
        // Rendering on time matters more than anything else the machine does,
        // as for FluidSynth's own audio threads; where that is refused, the
        // buffer grows instead.
        d->prioritySet = true;
        requestRealtime(kRealtimePriority);
    }
    const std::size_t withheld = static_cast<std::size_t>(d->withheldFrames) * kBytesPerFrame;
    bytes = bytes > withheld ? bytes - withheld : 0;
    const std::uint64_t wakesBefore = d->wakes.load();
    bool silent = true;
    bool wrote = false;
    while (bytes >= kBytesPerFrame) {
        void* data = nullptr;
        std::size_t n = bytes;
        if (pa_stream_begin_write(s, &data, &n) < 0 || !data)
            return;
        n = std::min(n, bytes) / kBytesPerFrame * kBytesPerFrame;
        if (n == 0) {
            pa_stream_cancel_write(s);
            return;
        }
        const int frames = static_cast<int>(n / kBytesPerFrame);
        silent = d->source(static_cast<float*>(data), frames) && silent;
        pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= n;
        d->writtenFrames += frames;
        d->activeFrames += frames;
        wrote = true;
    }
    if (d->resting) {
        // Woken before this request was written, so the note is in it: the
        // short queue again, without dropping what is queued.
        if (!silent)
            d->endRest(false);
        return;
    }
    // The latency of the short queue, once it has settled again after a rest:
    // what a key hears, and what the timed run allows for.
    pa_usec_t usec = 0;
    int negative = 0;
    if (d->activeFrames > std::int64_t(d->rate) * kSettleMs / 1000 &&
        pa_stream_get_latency(s, &usec, &negative) == 0)
        d->latencyUs.store(negative ? 0 : static_cast<long>(usec), std::memory_order_relaxed);
    if (silent && wrote && d->restAllowed && d->latencyAnnounced && !d->growing)
        d->rest(wakesBefore);
    if (!d->latencyAnnounced &&
        d->writtenFrames > std::int64_t(d->rate) * kSettleMs / 1000 + d->requestFrames) {
        d->latencyAnnounced = true;
        d->notify();
    }
}

void PulseStream::Impl::rest(std::uint64_t wakesBefore) {
    resting = true;
    // A message that came while this request was written finds `resting` set
    // and wakes the loop, or was counted before it was set: either ends the rest.
    if (wakes.load() != wakesBefore) {
        resting = false;
        return;
    }
    changeQueue(bufferFor(kRestingFrames));
}

void PulseStream::Impl::changeQueue(const pa_buffer_attr& attr) {
    countFrom = std::max(countFrom, pa_rtclock_now() + kRestGraceUs);
    if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulseStream::Impl::endRest(bool dropSilence) {
    if (!resting || !stream)
        return;
    resting = false;
    activeFrames = 0;
    // The short queue first, then the silence dropped: the server asks for the
    // short queue only, and the note plays at its front at once.
    changeQueue(bufferFor(requestFrames, withheldFrames > 0));
    if (!dropSilence)
        return;
    if (pa_operation* op = pa_stream_flush(stream, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulseStream::Impl::underflow(pa_stream*, void* u) {
    auto* d = static_cast<Impl*>(u);
    if (d->resting)
        return; // only silence was missing
    d->dropouts.fetch_add(1, std::memory_order_relaxed);
    const int* next = std::upper_bound(std::begin(kSteps), std::end(kSteps), d->requestFrames);
    const pa_usec_t now = pa_rtclock_now();
    if (d->growing || now < d->countFrom)
        return;
    if (d->withheldFrames > 0) {
        // The first step: the whole queue the server asks for.
        d->withheldFrames = 0;
        d->countFrom = now + kGrowGraceUs;
        {
            std::lock_guard lock(d->stateMutex);
            ++d->st.steps;
            d->st.withheldFrames = 0;
        }
        d->latencyAnnounced = false;
        d->writtenFrames = 0;
        d->notify();
        return;
    }
    if (d->st.fixed || next == std::end(kSteps))
        return;
    d->growing = true;
    {
        std::lock_guard lock(d->stateMutex);
        ++d->st.steps;
    }
    d->requestFrames = *next;
    d->grow();
}

void PulseStream::Impl::grow() {
    const pa_buffer_attr attr = bufferFor(requestFrames);
    if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, attrSet, this))
        pa_operation_unref(op);
}

void PulseStream::Impl::attrSet(pa_stream*, int, void* u) {
    auto* d = static_cast<Impl*>(u);
    d->growing = false;
    d->countFrom = pa_rtclock_now() + kGrowGraceUs;
    d->readAttr();
    d->latencyAnnounced = false; // the new latency, once it has settled
    d->writtenFrames = 0;
    d->notify();
}

void PulseStream::Impl::readAttr() {
    if (!stream)
        return;
    if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(stream)) {
        std::lock_guard lock(stateMutex);
        st.tlengthFrames = requestFrames;
        st.grantedFrames = static_cast<int>(a->tlength / kBytesPerFrame);
        st.minreqFrames = static_cast<int>(a->minreq / kBytesPerFrame);
    }
}

void PulseStream::Impl::lost() {
    setPhase(PulseState::Phase::Lost);
    latencyUs.store(-1, std::memory_order_relaxed);
    if (onLost)
        onLost();
    notify();
    scheduleRetry();
}

void PulseStream::Impl::scheduleRetry() {
    if (retry || closing)
        return;
    pa_mainloop_api* api = loop->api();
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kRetryUs);
    retry = api->time_new(api, &when, retryDue, this);
}

void PulseStream::Impl::retryDue(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                 void* u) {
    auto* d = static_cast<Impl*>(u);
    api->time_free(e);
    d->retry = nullptr;
    if (d->closing)
        return;
    d->freeConnection();
    d->context = pa_context_new(api, d->appName.constData());
    if (!d->context) {
        d->scheduleRetry();
        return;
    }
    pa_context_set_state_callback(d->context, contextState, d);
    // No server of its own while the user's restarts.
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        d->scheduleRetry();
    // contextState() goes on from here: READY reconnects, FAILED retries.
}

void PulseStream::Impl::reconnect() {
    const OpenResult made = makeStream();
    if (!made.ok) {
        scheduleRetry();
        return;
    }
    // READY follows in streamState(); the stream plays as soon as it asks.
    setPhase(PulseState::Phase::Playing);
    notify();
}

void PulseStream::Impl::freeConnection() {
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
}

// Called with the loop locked (or on its thread); does not wait.
OpenResult PulseStream::Impl::makeStream() {
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = 2;
    stream = pa_stream_new(context, "Kelvitan", &format, nullptr);
    if (!stream)
        return {false, contextError(context)};
    pa_stream_set_state_callback(stream, streamState, this);
    pa_stream_set_write_callback(stream, write, this);
    pa_stream_set_underflow_callback(stream, underflow, this);
    const pa_buffer_attr attr = bufferFor(requestFrames, withheldFrames > 0);
    // The server sizes its sink's latency to this stream's request, and the
    // timing figures are kept current for the latency the status bar shows.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    writtenFrames = 0;
    activeFrames = 0;
    latencyAnnounced = false;
    resting = false;
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return {false, contextError(context)};
    return {true, {}};
}

bool PulseStream::Impl::waitContext() {
    for (;;) {
        const pa_context_state_t s = pa_context_get_state(context);
        if (s == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(s))
            return false;
        loop->wait();
    }
}

PulseStream::PulseStream() : d_(std::make_unique<Impl>()) {}

PulseStream::~PulseStream() {
    close();
}

OpenResult PulseStream::connect(const char* appName) {
    close();
    d_->appName = appName;
    d_->closing = false;
    d_->loop = std::make_unique<PulseLoop>();
    d_->loop->setPokeHandler([d = d_.get()] { d->endRest(true); });
    pa_mainloop_api* api = d_->loop->api();
    d_->context = pa_context_new(api, appName);
    if (!d_->context) {
        close();
        return {false, QStringLiteral("PulseAudio: out of memory")};
    }
    pa_context_set_state_callback(d_->context, Impl::contextState, d_.get());
    if (pa_context_connect(d_->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        !d_->loop->start()) {
        const QString why = contextError(d_->context);
        close();
        return {false, why};
    }
    d_->loop->lock();
    bool ok = d_->waitContext();
    QString why;
    if (ok) {
        // The rate of the sink the stream goes to (the server's default
        // otherwise), so that nothing is resampled on the way.
        d_->waitFor(pa_context_get_server_info(d_->context, Impl::serverInfo, d_.get()));
        if (const char* chosen = std::getenv("PULSE_SINK"); chosen && *chosen)
            d_->sinkName = chosen;
        if (!d_->sinkName.empty())
            d_->waitFor(pa_context_get_sink_info_by_name(d_->context, d_->sinkName.c_str(),
                                                         Impl::sinkInfo, d_.get()));
        ok = d_->st.rate > 0;
    }
    if (!ok)
        why = contextError(d_->context);
    d_->loop->unlock();
    if (!ok) {
        close();
        return {false, why.isEmpty() ? QStringLiteral("PulseAudio: no server") : why};
    }
    return {true, {}};
}

int PulseStream::serverRate() const {
    std::lock_guard lock(d_->stateMutex);
    return d_->st.rate;
}

OpenResult PulseStream::start(Source source, int frames, bool fixed, Lost onLost) {
    if (!d_->loop || !d_->context)
        return {false, QStringLiteral("PulseAudio: not connected")};
    d_->source = std::move(source);
    d_->onLost = std::move(onLost);
    {
        std::lock_guard lock(d_->stateMutex);
        d_->st.fixed = fixed;
        d_->st.steps = 0;
    }
    d_->requestFrames = frames > 0 ? frames : kSteps[0];
    d_->dropouts = 0;
    d_->rate = serverRate();
    d_->loop->lock();
    // Only from the first step: a size the user chose is played as the server
    // grants it.
    d_->withheldFrames = d_->pipewire && !fixed && d_->requestFrames == kSteps[0]
                             ? d_->rate * kPipeWireShortMs / 1000
                             : 0;
    {
        std::lock_guard lock(d_->stateMutex);
        d_->st.withheldFrames = d_->withheldFrames;
    }
    d_->restAllowed = !d_->pipewire && !fixed;
    OpenResult made = d_->makeStream();
    if (made.ok) {
        pa_stream_state_t s;
        while ((s = pa_stream_get_state(d_->stream)) == PA_STREAM_CREATING)
            d_->loop->wait();
        if (s != PA_STREAM_READY)
            made = {false, contextError(d_->context)};
    }
    if (made.ok) {
        d_->readAttr();
        d_->setPhase(PulseState::Phase::Playing);
    }
    d_->loop->unlock();
    if (!made.ok)
        close();
    return made;
}

void PulseStream::close() {
    if (!d_->loop)
        return;
    d_->loop->lock();
    d_->closing = true;
    if (d_->retry) {
        pa_mainloop_api* api = d_->loop->api();
        api->time_free(d_->retry);
        d_->retry = nullptr;
    }
    d_->freeConnection();
    d_->resting = false;
    d_->loop->unlock();
    d_->loop->stop();
    d_->loop.reset();
    std::lock_guard lock(d_->stateMutex);
    d_->st = PulseState{};
    d_->latencyUs.store(-1);
}

PulseState PulseStream::state() const {
    std::lock_guard lock(d_->stateMutex);
    PulseState s = d_->st;
    s.latencyUs = d_->latencyUs.load(std::memory_order_relaxed);
    s.dropouts = d_->dropouts.load(std::memory_order_relaxed);
    s.resting = d_->resting.load(std::memory_order_relaxed);
    return s;
}

void PulseStream::wake() {
    d_->wakes.fetch_add(1);
    if (d_->resting.load() && d_->loop)
        d_->loop->poke();
}

void PulseStream::setListener(Listener listener) {
    std::lock_guard lock(d_->listenerMutex);
    d_->listener = std::move(listener);
}

} // namespace kelvitan
