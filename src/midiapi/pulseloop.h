#pragma once

#include <pulse/mainloop-api.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvitan {

// libpulse's main loop on a thread of its own, as pa_threaded_mainloop runs
// it, but woken (through an eventfd) only when another thread changes what it
// waits for. libpulse's own loop writes to its wake-up pipe on every change, its
// own thread's included: two or three writes for every request the server makes, more of
// the stream's processor time while it idles than the request itself.
// The loop is locked while it dispatches; other threads lock it around every
// libpulse call, and may wait() for a callback to signal().
class PulseLoop {
  public:
    PulseLoop();
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    pa_mainloop_api* api() { return &api_; }
    bool start();
    // Ends the thread; not called locked, nor from the loop's own thread.
    void stop();

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    // Called locked: unlocks until signal(), then locks again.
    void wait();
    void signal() { woken_.notify_all(); }
    // From any thread, without the lock: the loop calls the handler (locked,
    // on its own thread) as soon as it wakes. The handler is set before start().
    void poke();
    void setPokeHandler(std::function<void()> handler) { pokeHandler_ = std::move(handler); }

  private:
    struct Io;
    struct Timer;
    struct Defer;

    void run();
    void wakeIfPolling();
    void collect();
    int pollTimeoutMs() const;
    template <class Event, class Handle> static void release(Handle* e);

    static pa_io_event* ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events,
                              pa_io_event_cb_t cb, void* userdata);
    static void ioEnable(pa_io_event* e, pa_io_event_flags_t events);
    static void ioFree(pa_io_event* e);
    static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb);
    static pa_time_event* timeNew(pa_mainloop_api* a, const struct timeval* tv,
                                  pa_time_event_cb_t cb, void* userdata);
    static void timeRestart(pa_time_event* e, const struct timeval* tv);
    static void timeFree(pa_time_event* e);
    static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb);
    static pa_defer_event* deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata);
    static void deferEnable(pa_defer_event* e, int b);
    static void deferFree(pa_defer_event* e);
    static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb);
    static void quit(pa_mainloop_api* a, int retval);

    pa_mainloop_api api_{};
    std::mutex mutex_;
    std::condition_variable woken_;
    std::thread thread_;
    int wakeFd_ = -1;
    bool polling_ = false;
    bool quit_ = false;
    bool dead_ = false; // some event waits to be freed
    std::atomic<bool> poked_{false};
    std::function<void()> pokeHandler_;
    std::vector<std::unique_ptr<Io>> ios_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Defer>> defers_;
};

} // namespace kelvitan
