#include "realtime.h"

#include <algorithm>
#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelvitan {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr int kReplyMs = 1000;

// A connection of its own: Qt's use of the bus, if any, is left alone, and
// the bus going away never ends the program (libdbus's default for a bus).
class Bus {
  public:
    Bus() {
        dbus_threads_init_default();
        DBusError error;
        dbus_error_init(&error);
        c_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        if (c_)
            dbus_connection_set_exit_on_disconnect(c_, FALSE);
    }
    ~Bus() {
        if (c_) {
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
        }
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    explicit operator bool() const { return c_ != nullptr; }

    // Sends the call and returns the reply; null on an error or no answer.
    DBusMessage* call(DBusMessage* message) {
        if (!message)
            return nullptr;
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(c_, message, kReplyMs, &error);
        dbus_message_unref(message);
        dbus_error_free(&error);
        return reply;
    }

    // One of RealtimeKit's integer properties (int32 or int64); -1 when unread.
    long long property(const char* name) {
        DBusMessage* get = dbus_message_new_method_call(kService, kObject,
                                                        "org.freedesktop.DBus.Properties", "Get");
        if (!get)
            return -1;
        const char* interface = kService;
        if (!dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                      DBUS_TYPE_INVALID)) {
            dbus_message_unref(get);
            return -1;
        }
        DBusMessage* reply = call(get);
        if (!reply)
            return -1;
        long long value = -1;
        DBusMessageIter it;
        DBusMessageIter variant;
        if (dbus_message_iter_init(reply, &it) &&
            dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&it, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
            } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT64) {
                dbus_int64_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
            }
        }
        dbus_message_unref(reply);
        return value;
    }

  private:
    DBusConnection* c_ = nullptr;
};

// RealtimeKit's own default, for one that does not say.
constexpr long long kDefaultRtTimeUs = 200000;

bool limitRealtimeCpu(long long maxUs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const auto most = static_cast<rlim_t>(maxUs);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= most)
        return true;
    limit.rlim_cur = std::min(limit.rlim_cur, most);
    limit.rlim_max = most;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Asks RealtimeKit to put thread `tid` of this process in real time; blocks
// for a few bus round trips at most. False without a system bus or
// RealtimeKit, or when it refuses.
bool askRealtimeKit(pid_t tid, int priority) {
    Bus bus;
    if (!bus)
        return false;
    const long long most = bus.property("MaxRealtimePriority");
    if (most < 1)
        return false;
    const long long rtTime = bus.property("RTTimeUSecMax");
    if (!limitRealtimeCpu(rtTime > 0 ? rtTime : kDefaultRtTimeUs))
        return false;
    DBusMessage* make =
        dbus_message_new_method_call(kService, kObject, kService, "MakeThreadRealtime");
    if (!make)
        return false;
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    dbus_uint32_t granted = static_cast<dbus_uint32_t>(std::clamp<long long>(priority, 1, most));
    if (!dbus_message_append_args(make, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &granted,
                                  DBUS_TYPE_INVALID)) {
        dbus_message_unref(make);
        return false;
    }
    // An error reply comes back as none.
    DBusMessage* reply = bus.call(make);
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

} // namespace

void requestRealtime(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    try {
        std::thread([tid = gettid(), priority] { askRealtimeKit(tid, priority); }).detach();
    } catch (const std::system_error&) {
        // no thread to ask with: the thread stays as it was
    }
}

} // namespace kelvitan
