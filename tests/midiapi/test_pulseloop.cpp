#include "midiapi/pulseloop.h"

#include <gtest/gtest.h>
#include <pulse/timeval.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace kelvitan;
using namespace std::chrono_literals;

namespace {

// What the callbacks saw; read and written with the loop locked.
struct Seen {
    int timers = 0;
    int reads = 0;
    int defers = 0;
    pa_io_event_flags_t flags = PA_IO_EVENT_NULL;
    pa_time_event* timer = nullptr;
    pa_io_event* io = nullptr;
    pa_defer_event* defer = nullptr;
};

timeval inMs(int ms) {
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(ms) * 1000);
    return tv;
}

// Waits with the loop locked until `done` holds or the time is up.
template <class F> bool waitLocked(PulseLoop& loop, F done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        loop.unlock();
        std::this_thread::sleep_for(1ms);
        loop.lock();
    }
    return true;
}

} // namespace

// libpulse adds and changes its events from other threads while the loop sleeps
// in poll() with nothing due: the change has to wake it, or the stream stalls.
TEST(PulseLoop, EventsAddedFromAnotherThreadWakeTheSleepingLoop) {
    PulseLoop loop;
    ASSERT_TRUE(loop.start());
    Seen seen;
    std::this_thread::sleep_for(20ms); // the loop is in poll() with no timeout

    loop.lock();
    const timeval soon = inMs(5);
    seen.timer = loop.api()->time_new(
        loop.api(), &soon,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
            auto* s = static_cast<Seen*>(u);
            ++s->timers;
        },
        &seen);
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.timers == 1; }, 1000ms));

    // A timer fires once, and again only when restarted.
    EXPECT_FALSE(waitLocked(
        loop, [&] { return seen.timers > 1; }, 50ms));
    const timeval again = inMs(1);
    loop.api()->time_restart(seen.timer, &again);
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.timers == 2; }, 1000ms));
    loop.api()->time_free(seen.timer);

    // A pipe becoming readable reaches its io event, with the flags poll() gave.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    seen.io = loop.api()->io_new(
        loop.api(), fds[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api* a, pa_io_event* e, int fd, pa_io_event_flags_t f, void* u) {
            auto* s = static_cast<Seen*>(u);
            char c = 0;
            if (read(fd, &c, 1) == 1)
                ++s->reads;
            s->flags = f;
            // Freeing an event from its own callback is how libpulse drops a
            // connection: nothing of it may be touched afterwards.
            if (s->reads == 2)
                a->io_free(e);
        },
        &seen);
    loop.unlock();
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    loop.lock();
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.reads == 1; }, 1000ms));
    EXPECT_TRUE(seen.flags & PA_IO_EVENT_INPUT);
    loop.unlock();
    ASSERT_EQ(write(fds[1], "bc", 2), 2);
    loop.lock();
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.reads == 2; }, 1000ms));
    EXPECT_FALSE(waitLocked(
        loop, [&] { return seen.reads > 2; }, 50ms)); // freed: "c" stays
    loop.unlock();
    loop.stop();
    close(fds[0]);
    close(fds[1]);
}

// A deferred event runs on every pass while it is enabled (libpulse sends what
// it queued that way), and not at all once disabled.
TEST(PulseLoop, DeferredEventsRunWhileEnabled) {
    PulseLoop loop;
    ASSERT_TRUE(loop.start());
    Seen seen;
    loop.lock();
    seen.defer = loop.api()->defer_new(
        loop.api(),
        [](pa_mainloop_api* a, pa_defer_event* e, void* u) {
            auto* s = static_cast<Seen*>(u);
            if (++s->defers == 3)
                a->defer_enable(e, 0);
        },
        &seen);
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.defers == 3; }, 1000ms));
    EXPECT_FALSE(waitLocked(
        loop, [&] { return seen.defers > 3; }, 50ms));
    loop.api()->defer_enable(seen.defer, 1); // from this thread, while the loop sleeps
    EXPECT_TRUE(waitLocked(
        loop, [&] { return seen.defers > 3; }, 1000ms));
    loop.api()->defer_free(seen.defer);
    loop.unlock();
    loop.stop();
}

// Stopping ends a loop that sleeps with nothing due, and what libpulse left
// is freed with its destroy callback, as its own loop does.
TEST(PulseLoop, StopsAndFreesWhatIsLeft) {
    std::atomic<int> destroyed{0};
    {
        PulseLoop loop;
        ASSERT_TRUE(loop.start());
        loop.lock();
        pa_time_event* t = loop.api()->time_new(
            loop.api(), nullptr, [](pa_mainloop_api*, pa_time_event*, const timeval*, void*) {},
            &destroyed);
        loop.api()->time_set_destroy(t, [](pa_mainloop_api*, pa_time_event*, void* u) {
            ++*static_cast<std::atomic<int>*>(u);
        });
        loop.unlock();
        const auto start = std::chrono::steady_clock::now();
        loop.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
}
