/*
 * Implements libpulse's main loop interface with poll() on a thread of its own. libpulse registers
 * io, timer and defer events through the static functions put in api_; run() dispatches them with
 * the mutex held and releases it around poll(). A change made during the poll writes to an
 * eventfd, so the loop wakes and builds its descriptor list anew. Freed events are marked dead
 * first and erased by collect() between dispatches.
 */
#include "pulseloop.h"

#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvitan {

// What libpulse holds as an opaque pa_io_event pointer. Each one lives in its own allocation, so
// its address stays the same when the vector of owners grows.
struct PulseLoop::Io {
    PulseLoop* loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t cb;
    void* userdata;
    pa_io_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

// `when` is wall-clock time, compared with pa_gettimeofday(). It means nothing while `enabled` is
// false.
struct PulseLoop::Timer {
    PulseLoop* loop;
    bool enabled;
    timeval when;
    pa_time_event_cb_t cb;
    void* userdata;
    pa_time_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

// Runs on each pass of the loop for as long as it is enabled.
struct PulseLoop::Defer {
    PulseLoop* loop;
    bool enabled;
    pa_defer_event_cb_t cb;
    void* userdata;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

namespace {

short pollFlags(pa_io_event_flags_t f) {
    return static_cast<short>(
        ((f & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((f & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
        ((f & PA_IO_EVENT_HANGUP) ? POLLHUP : 0) | ((f & PA_IO_EVENT_ERROR) ? POLLERR : 0));
}

// POLLNVAL, poll's answer for a descriptor that is not open, is reported as an error so that the
// callback hears of it.
pa_io_event_flags_t ioFlags(short r) {
    return static_cast<pa_io_event_flags_t>(((r & POLLIN) ? PA_IO_EVENT_INPUT : 0) |
                                            ((r & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                                            ((r & POLLHUP) ? PA_IO_EVENT_HANGUP : 0) |
                                            ((r & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0));
}

template <class T> T* own(void* e) {
    return static_cast<T*>(e);
}

} // namespace

PulseLoop::PulseLoop() {
    api_.userdata = this;
    api_.io_new = ioNew;
    api_.io_enable = ioEnable;
    api_.io_free = ioFree;
    api_.io_set_destroy = ioSetDestroy;
    api_.time_new = timeNew;
    api_.time_restart = timeRestart;
    api_.time_free = timeFree;
    api_.time_set_destroy = timeSetDestroy;
    api_.defer_new = deferNew;
    api_.defer_enable = deferEnable;
    api_.defer_free = deferFree;
    api_.defer_set_destroy = deferSetDestroy;
    api_.quit = quit;
    // Nonblocking, so neither a wake nor the read that clears it can stall its thread.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The thread is joined first, so the loop no longer uses the vectors. The free functions only mark
// events and call their destroy callbacks, and api_ must still exist for those.
PulseLoop::~PulseLoop() {
    stop();
    // Whatever libpulse left behind is freed as its own loop frees it.
    for (auto& e : ios_)
        if (!e->dead)
            ioFree(reinterpret_cast<pa_io_event*>(e.get()));
    for (auto& e : timers_)
        if (!e->dead)
            timeFree(reinterpret_cast<pa_time_event*>(e.get()));
    for (auto& e : defers_)
        if (!e->dead)
            deferFree(reinterpret_cast<pa_defer_event*>(e.get()));
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

// Fails without an eventfd, while an earlier thread has not been joined, or when no thread can be
// created. quit_ is cleared before the thread exists, so this needs no lock.
bool PulseLoop::start() {
    if (wakeFd_ < 0 || thread_.joinable())
        return false;
    quit_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The lock ends before the join, because run() must take the mutex again to leave its poll. For
// the same reason the caller must not hold it, and the loop's own thread must not call this.
void PulseLoop::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
        wakeIfPolling();
    }
    thread_.join();
}

// The caller already holds the mutex: adopt_lock takes it over without locking, and release()
// leaves it locked for the caller on return. A wake can be spurious, so the caller has to check
// its condition again.
void PulseLoop::wait() {
    std::unique_lock held(mutex_, std::adopt_lock);
    woken_.wait(held);
    held.release();
}

void PulseLoop::wakeIfPolling() {
    // Within a dispatch the loop looks at every change before it polls again.
    if (!polling_)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Needs no mutex. The flag is set before the write, so the pass that this write wakes finds it;
// several pokes before that pass become one call of the handler.
void PulseLoop::poke() {
    poked_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PulseLoop::collect() {
    if (!dead_)
        return;
    dead_ = false;
    const auto gone = [](const auto& e) { return e->dead; };
    ios_.erase(std::remove_if(ios_.begin(), ios_.end(), gone), ios_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), gone), timers_.end());
    defers_.erase(std::remove_if(defers_.begin(), defers_.end(), gone), defers_.end());
}

// Gives poll() the time to the earliest enabled timer, or -1 to wait without limit when there is
// none. Microseconds are rounded up, 1200 becoming 2 ms, since rounding down would wake the loop
// before the timer is due. The cap of 60 seconds merely causes an extra pass.
int PulseLoop::pollTimeoutMs() const {
    const timeval* first = nullptr;
    for (const auto& t : timers_)
        if (!t->dead && t->enabled && (!first || pa_timeval_cmp(&t->when, first) < 0))
            first = &t->when;
    if (!first)
        return -1;
    timeval now{};
    pa_gettimeofday(&now);
    if (pa_timeval_cmp(first, &now) <= 0)
        return 0;
    const pa_usec_t us = pa_timeval_diff(first, &now);
    return static_cast<int>(std::min<pa_usec_t>((us + 999) / 1000, 60 * 1000));
}

void PulseLoop::run() {
    pthread_setname_np(pthread_self(), "pulse-loop");
    std::unique_lock held(mutex_);
    std::vector<pollfd> fds;
    std::vector<Io*> polled;
    while (!quit_) {
        bool deferred = false;
        // Callbacks add and free events: new ones come at the end, freed ones
        // stay in place, marked, until collect().
        for (std::size_t i = 0; i < defers_.size() && !quit_; ++i) {
            Defer* d = defers_[i].get();
            if (!d->dead && d->enabled) {
                deferred = true;
                d->cb(&api_, reinterpret_cast<pa_defer_event*>(d), d->userdata);
            }
        }
        if (quit_)
            break;
        collect();

        // Slot 0 is the wake descriptor, and its null partner keeps both vectors on the same
        // index.
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        polled.assign(1, nullptr);
        for (const auto& io : ios_) {
            fds.push_back(pollfd{io->fd, pollFlags(io->events), 0});
            polled.push_back(io.get());
        }
        bool more = false;
        for (const auto& d : defers_)
            more = more || (!d->dead && d->enabled);
        // A defer event that is still enabled makes the poll return at once, so it soon runs again
        // while timers and descriptors still get their turn.
        const int timeout = (deferred && more) ? 0 : pollTimeoutMs();

        // Set before the mutex is released, so a thread that changes events during the poll sees
        // it and wakes the loop.
        polling_ = true;
        held.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        held.lock();
        polling_ = false;
        if (quit_)
            break;

        // Reading resets the eventfd's counter; otherwise each later poll would return
        // immediately.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        // The flag is cleared before the handler runs, so a poke that arrives meanwhile is kept
        // for the next pass.
        if (poked_.exchange(false) && pokeHandler_)
            pokeHandler_();
        timeval now{};
        pa_gettimeofday(&now);
        for (std::size_t i = 0; i < timers_.size() && !quit_; ++i) {
            Timer* t = timers_[i].get();
            if (t->dead || !t->enabled || pa_timeval_cmp(&t->when, &now) > 0)
                continue;
            t->enabled = false; // a timer fires once; restarting it sets it again
            // A copy, because the callback may restart this timer and overwrite t->when while
            // still reading the time it was passed.
            const timeval when = t->when;
            t->cb(&api_, reinterpret_cast<pa_time_event*>(t), &when, t->userdata);
        }
        if (ready > 0) {
            for (std::size_t i = 1; i < fds.size() && !quit_; ++i) {
                // The pointer is still valid even if the event was freed during the poll or by an
                // earlier callback, since collect() has not run since the list was built.
                Io* io = polled[i];
                if (fds[i].revents == 0 || io->dead)
                    continue;
                io->cb(&api_, reinterpret_cast<pa_io_event*>(io), io->fd, ioFlags(fds[i].revents),
                       io->userdata);
            }
        }
        collect();
    }
}

// Freed events stay, marked, until the loop is between dispatches; the change
// wakes it, since a freed io event's descriptor may be closed and reused.
template <class Event, class Handle> void PulseLoop::release(Handle* e) {
    Event* ev = own<Event>(e);
    ev->dead = true;
    ev->loop->dead_ = true;
    // The event and its userdata pointer are still there for the destroy callback, as erasing is
    // left to collect().
    if (ev->destroy)
        ev->destroy(&ev->loop->api_, e, ev->userdata);
    ev->loop->wakeIfPolling();
}

pa_io_event* PulseLoop::ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events,
                              pa_io_event_cb_t cb, void* userdata) {
    auto* loop = static_cast<PulseLoop*>(a->userdata);
    loop->ios_.push_back(std::make_unique<Io>(Io{loop, fd, events, cb, userdata}));
    loop->wakeIfPolling();
    return reinterpret_cast<pa_io_event*>(loop->ios_.back().get());
}

void PulseLoop::ioEnable(pa_io_event* e, pa_io_event_flags_t events) {
    Io* io = own<Io>(e);
    // An unchanged mask needs no wake; a changed one must reach the next poll's descriptor list.
    if (io->events == events)
        return;
    io->events = events;
    io->loop->wakeIfPolling();
}

void PulseLoop::ioFree(pa_io_event* e) {
    release<Io>(e);
}

void PulseLoop::ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) {
    own<Io>(e)->destroy = cb;
}

// A null time creates a disarmed timer, which waits for timeRestart() to give it one.
pa_time_event* PulseLoop::timeNew(pa_mainloop_api* a, const struct timeval* tv,
                                  pa_time_event_cb_t cb, void* userdata) {
    auto* loop = static_cast<PulseLoop*>(a->userdata);
    loop->timers_.push_back(
        std::make_unique<Timer>(Timer{loop, tv != nullptr, tv ? *tv : timeval{}, cb, userdata}));
    loop->wakeIfPolling();
    return reinterpret_cast<pa_time_event*>(loop->timers_.back().get());
}

// A null time disarms the timer. The wake makes the loop work out its timeout again, which may now
// be too long.
void PulseLoop::timeRestart(pa_time_event* e, const struct timeval* tv) {
    Timer* t = own<Timer>(e);
    t->enabled = tv != nullptr;
    if (tv)
        t->when = *tv;
    t->loop->wakeIfPolling();
}

void PulseLoop::timeFree(pa_time_event* e) {
    release<Timer>(e);
}

void PulseLoop::timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) {
    own<Timer>(e)->destroy = cb;
}

// Starts enabled, so its callback runs on the next pass unless it is disabled or freed before.
pa_defer_event* PulseLoop::deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) {
    auto* loop = static_cast<PulseLoop*>(a->userdata);
    loop->defers_.push_back(std::make_unique<Defer>(Defer{loop, true, cb, userdata}));
    loop->wakeIfPolling();
    return reinterpret_cast<pa_defer_event*>(loop->defers_.back().get());
}

void PulseLoop::deferEnable(pa_defer_event* e, int b) {
    Defer* d = own<Defer>(e);
    const bool was = d->enabled;
    d->enabled = b != 0;
    // Only switching on needs a wake; the loop checks `enabled` before each call, so switching off
    // takes effect by itself.
    if (d->enabled && !was)
        d->loop->wakeIfPolling();
}

void PulseLoop::deferFree(pa_defer_event* e) {
    release<Defer>(e);
}

void PulseLoop::deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) {
    own<Defer>(e)->destroy = cb;
}

// Ends run() at its next check and ignores the return value libpulse passes. The thread stays
// joinable until stop().
void PulseLoop::quit(pa_mainloop_api* a, int) {
    auto* loop = static_cast<PulseLoop*>(a->userdata);
    loop->quit_ = true;
    loop->wakeIfPolling();
}

} // namespace kelvitan
