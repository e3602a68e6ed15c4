// Time from starting a program to its main window being mapped on the X display,
// and its resident memory one second later. The window is seen through the X
// server's own map notification on the root window, so no polling adds to the
// figure. Every run gets a fresh XDG_RUNTIME_DIR, on a tmpfs as a desktop's is:
// Kelvitan keeps its single-instance lock there.
//
// With --sound, also the moment the program's sound is ready: its playback
// stream appears on the PulseAudio (or PipeWire) server, as `pactl subscribe`
// reports it (a programme whose stream is no sink input, JACK for one, has none).
//
// Usage: bench_startup [--runs N] [--header] [--sound] LABEL TITLE COMMAND [ARGS...]
// Prints one row: label, median / min / max milliseconds to the mapped window,
// median VmRSS in MiB, and with --sound the median / min / max to the stream.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double windowMs = 0;
    double rssMiB = 0;
    double soundMs = -1; // -1: no stream seen
};

// `pactl subscribe`, started before the program: its lines tell of new streams.
struct Subscription {
    pid_t pid = 0;
    int fd = -1;
    std::string pending;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* args[] = {const_cast<char*>("pactl"), const_cast<char*>("subscribe"), nullptr};
        const bool ok = posix_spawnp(&pid, "pactl", &actions, nullptr, args, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd = fds[0];
        if (!ok)
            return false;
        // `pactl subscribe` says nothing until it is subscribed: a stream of
        // the bench's own is not made, so a short wait stands in for that.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }
    // True once a line tells of a new sink input.
    bool newStream() {
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<std::size_t>(n));
        return pending.find("'new' on sink-input") != std::string::npos;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0)
            close(fd);
        pid = 0;
        fd = -1;
    }
};

std::string windowTitle(xcb_connection_t* c, xcb_window_t w) {
    auto atomCookie = xcb_intern_atom(c, 0, 12, "_NET_WM_NAME");
    auto utf8Cookie = xcb_intern_atom(c, 0, 11, "UTF8_STRING");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, utf8Cookie, nullptr);
    std::string title;
    const std::pair<xcb_atom_t, xcb_atom_t> tries[] = {
        {atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE},
         utf8 ? utf8->atom : xcb_atom_t{XCB_ATOM_NONE}},
        {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}};
    for (auto [property, type] : tries) {
        if (property == XCB_ATOM_NONE || !title.empty())
            continue;
        auto cookie = xcb_get_property(c, 0, w, property, type, 0, 1024);
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr)) {
            title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                         static_cast<std::size_t>(xcb_get_property_value_length(r)));
            std::free(r);
        }
    }
    std::free(atom);
    std::free(utf8);
    return title;
}

double rssMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A desktop's runtime folder (/run/user/UID) is a tmpfs: the lock and the socket a
// program keeps there cost no disk work. The fresh folder of each run is on one too,
// where the machine has it, or a disk's file system with its syncs would be timed.
std::string runtimeTemplate() {
    struct stat st {};
    const bool shm =
        ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
    return std::string(shm ? "/dev/shm" : "/tmp") + "/kelvitan-bench.XXXXXX";
}

std::optional<Run> runOnce(xcb_connection_t* c, const std::string& title, char** argv, bool sound) {
    std::string dirTemplate = runtimeTemplate();
    const char* dir = mkdtemp(dirTemplate.data());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("XDG_RUNTIME_DIR=") + dir);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Drain what earlier runs left before the clock starts.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c))
        std::free(ev);

    Subscription streams;
    if (sound && !streams.start()) {
        std::fprintf(stderr, "cannot run pactl subscribe\n");
        sound = false;
    }

    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        std::filesystem::remove_all(dir);
        streams.stop();
        return std::nullopt;
    }
    std::optional<Run> result;
    double soundMs = -1;
    const auto deadline = start + std::chrono::seconds(30);
    // After the window, the stream gets a few seconds more to appear.
    auto soundDeadline = deadline;
    pollfd pfds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {streams.fd, POLLIN, 0}};
    while ((!result || (sound && soundMs < 0 && Clock::now() < soundDeadline)) &&
           Clock::now() < deadline) {
        poll(pfds, sound ? 2 : 1, 50);
        if (sound && soundMs < 0 && (pfds[1].revents & POLLIN) && streams.newStream())
            soundMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // xcb may hold several events read at once: all of them, every time.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                const auto mapped = Clock::now();
                if (!result && !map->override_redirect && windowTitle(c, map->window) == title) {
                    result =
                        Run{std::chrono::duration<double, std::milli>(mapped - start).count(), 0};
                    soundDeadline = Clock::now() + std::chrono::seconds(5);
                }
            }
            std::free(ev);
        }
    }
    streams.stop();
    if (result) {
        result->soundMs = soundMs;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result->rssMiB = rssMiB(pid);
    } else {
        std::fprintf(stderr, "no window titled \"%s\" within 30 s\n", title.c_str());
    }
    stop(pid);
    std::filesystem::remove_all(dir);
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool header = false;
    bool sound = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--header") == 0)
            header = true;
        else if (std::strcmp(argv[i], "--sound") == 0)
            sound = true;
    }
    if (header)
        std::printf("%-26s %12s %9s %9s %12s %12s %9s %9s\n", "program", "window ms", "min", "max",
                    "VmRSS MiB", "sound ms", "min", "max");
    if (argc - i < 3) {
        if (header)
            return 0;
        std::fprintf(stderr,
                     "usage: bench_startup [--runs N] [--header] [--sound] LABEL TITLE COMMAND "
                     "[ARGS...]\n");
        return 2;
    }
    const std::string label = argv[i];
    const std::string title = argv[i + 1];
    char** command = argv + i + 2;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    // One run first that is not counted: it fills the font and shader caches.
    runOnce(c, title, command, sound);
    std::vector<double> ms, rss, soundMs;
    for (int r = 0; r < runs; ++r) {
        if (auto run = runOnce(c, title, command, sound)) {
            ms.push_back(run->windowMs);
            rss.push_back(run->rssMiB);
            if (run->soundMs >= 0)
                soundMs.push_back(run->soundMs);
        }
    }
    xcb_disconnect(c);
    if (ms.empty()) {
        std::printf("%-26s %12s\n", label.c_str(), "no window");
        return 1;
    }
    std::printf("%-26s %12.1f %9.1f %9.1f %12.1f", label.c_str(), median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                median(rss));
    if (!soundMs.empty())
        std::printf(" %12.1f %9.1f %9.1f", median(soundMs),
                    *std::min_element(soundMs.begin(), soundMs.end()),
                    *std::max_element(soundMs.begin(), soundMs.end()));
    else if (sound)
        std::printf(" %12s", "no stream");
    std::printf("\n");
    return 0;
}
