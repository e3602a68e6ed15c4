/*
 * Learns the X server's clock by touching a property of a hidden window and reading the timestamp
 * of the event that follows. The constructor stores its connection only once everything else has
 * succeeded, so a null connection alone marks the object as unavailable. sample() then sends the
 * change and waits on the socket, with a deadline.
 */
#include "x11servertime.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>

namespace kelvitan {

struct X11ServerTime::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t atom = 0;

    ~Impl() {
        if (c)
            xcb_disconnect(c);
    }
};

X11ServerTime::X11ServerTime() : d_(std::make_unique<Impl>()) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object has to be released with
    // xcb_disconnect too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) {
        xcb_disconnect(c);
        return;
    }
    // An unmapped window of our own: its property changes answer with the time.
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_KELVITAN_TIME";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!atom) {
        xcb_disconnect(c);
        return;
    }
    d_->atom = atom->atom;
    std::free(atom);
    d_->c = c;
    d_->window = w;
}

X11ServerTime::~X11ServerTime() = default;

bool X11ServerTime::available() const {
    return d_->c != nullptr;
}

std::optional<X11ServerTime::Sample> X11ServerTime::sample() {
    if (!d_->c)
        return std::nullopt;
    // Appending zero bytes leaves the property's content as it is, so it never grows, yet the
    // server still reports a change.
    xcb_change_property(d_->c, XCB_PROP_MODE_APPEND, d_->window, d_->atom, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(d_->c);
    // One deadline covers the whole wait, so other events arriving meanwhile do not extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        // Events that xcb has already read from the socket would not wake poll(), so its queue is
        // emptied first.
        while (xcb_generic_event_t* e = xcb_poll_for_event(d_->c)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const bool property = (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            const auto received = std::chrono::steady_clock::now();
            const std::uint32_t time =
                property ? reinterpret_cast<xcb_property_notify_event_t*>(e)->time : 0;
            std::free(e);
            if (property)
                return Sample{time, received};
        }
        if (xcb_connection_has_error(d_->c))
            return std::nullopt;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return std::nullopt;
        // The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll() would
        // return at once and spin until the deadline. Its result is not needed, as the loop checks
        // everything again.
        pollfd fd{xcb_get_file_descriptor(d_->c), POLLIN, 0};
        ::poll(&fd, 1,
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
    }
}

} // namespace kelvitan
