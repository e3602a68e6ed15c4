// The synth's own PulseAudio stream on a real server: run by
// tests/e2e/pulse_stream_test.sh under a private PulseAudio server.
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/outputsummary.h"
#include "midiapi/pulsestream.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelvitan {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The whole process stops for a while, as a loaded machine stops it: a child
// stops it and lets it go on again.
void stallFor(std::chrono::milliseconds ms) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::kill(parent, SIGSTOP);
        timespec t{0, static_cast<long>(ms.count()) * 1000000L};
        ::nanosleep(&t, nullptr);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The thread of this process with the given name; 0 when there is none.
pid_t threadNamed(const char* name) {
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tid.toInt();
    }
    return 0;
}

struct Opened {
    std::unique_ptr<FluidSynthOutput> synth;
    std::atomic<int> told{0};
};

void openOn(Opened& o, SynthOptions options) {
    o.synth = std::make_unique<FluidSynthOutput>(options);
    const OpenResult r = o.synth->open();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(o.synth->driverName(), QStringLiteral("pulseaudio"));
    o.synth->setStatusListener([&o] { ++o.told; });
    // Played a while, the server has measured the latency.
    ASSERT_TRUE(waitUntil([&] { return o.synth->pulseState().latencyUs >= 0; }, 5000ms));
}

TEST(PulseStream, PlaysAtTheSinksRateWithTheLatencyMeasured) {
    Opened o;
    openOn(o, SynthOptions{});
    const PulseState s = o.synth->pulseState();
    EXPECT_EQ(s.phase, PulseState::Phase::Playing);
    EXPECT_EQ(s.rate, 48000) << "the null sink's rate, not the server's default";
    // 1024 frames, or a step more where the machine's load made it drop out.
    EXPECT_EQ(s.tlengthFrames, PulseStream::kSteps[s.steps]);
    EXPECT_FALSE(s.fixed);
    // What a key waits for: about the buffer, never more than twice it.
    const long us = o.synth->outputLatency();
    EXPECT_GT(us, 1000);
    EXPECT_LT(us, 2 * 1000000L * s.tlengthFrames / 48000);
    EXPECT_TRUE(outputSummary(*o.synth).startsWith(
        QStringLiteral("内蔵シンセサイザー: PulseAudio 1024フレーム")))
        << outputSummary(*o.synth).toStdString();
}

// A real dropout: the program stopped for 100 ms, several times its buffer.
// The buffer grows one step, once for the whole burst of dropouts, and the
// status bar says so; a size the user fixed never changes.
TEST(PulseStream, AStallGrowsTheBufferOneStepUnlessItsSizeIsFixed) {
    for (const bool fixed : {false, true}) {
        SynthOptions options;
        options.pulseBufferFixed = fixed;
        options.pulseBufferFrames = PulseStream::kSteps[0];
        Opened o;
        openOn(o, options);
        o.synth->send(0x794890); // a held note, as when a stall is heard
        // Past the start, and past any step a busy machine's load took by
        // itself: no growth for longer than a step's grace.
        int before = o.synth->pulseState().steps;
        for (int quietFor = 0; quietFor < 3500 && before + 1 < int(std::size(PulseStream::kSteps));
             quietFor += 100) {
            std::this_thread::sleep_for(100ms);
            if (const int now = o.synth->pulseState().steps; now != before) {
                before = now;
                quietFor = 0;
            }
        }
        const int framesBefore = o.synth->pulseState().tlengthFrames;
        const int grantedBefore = o.synth->pulseState().grantedFrames;
        const int toldBefore = o.told;
        ASSERT_LT(framesBefore, PulseStream::kSteps[3]) << "no step left to grow";
        stallFor(100ms);
        const int after = fixed ? before : before + 1;
        if (!fixed) {
            ASSERT_TRUE(waitUntil([&] { return o.synth->pulseState().steps >= after; }, 3000ms));
            ASSERT_TRUE(waitUntil(
                [&] { return o.synth->pulseState().grantedFrames > grantedBefore; }, 3000ms));
        }
        std::this_thread::sleep_for(1500ms); // the rest of the burst, and more
        const PulseState s = o.synth->pulseState();
        EXPECT_EQ(s.steps, after) << fixed;
        const int* next = std::upper_bound(std::begin(PulseStream::kSteps),
                                           std::end(PulseStream::kSteps), framesBefore);
        EXPECT_EQ(s.tlengthFrames, fixed ? framesBefore : *next) << fixed;
        EXPECT_GT(s.dropouts, 0) << "the stall was a real dropout";
        EXPECT_EQ(s.phase, PulseState::Phase::Playing);
        EXPECT_EQ(outputSummary(*o.synth).contains(QStringLiteral("音切れのため拡大")), !fixed)
            << outputSummary(*o.synth).toStdString();
        if (!fixed) {
            EXPECT_GT(o.told.load(), toldBefore) << "the window hears of the change";
        }
        o.synth->close();
    }
}

// In silence the stream rests on a long queue, which wakes the program less
// often; the first note ends the rest at once, and none of it changes the
// latency the window shows and the timed run allows for, nor grows the buffer.
TEST(PulseStream, InSilenceTheStreamRestsUntilTheFirstNote) {
    if (qgetenv("E2E_SERVER") != "pulseaudio")
        GTEST_SKIP() << "needs a PulseAudio server";
    // A stall of the machine can drop the short queue out by itself, long after
    // the change of queues, and grow the buffer: such a run says nothing of the
    // rest, and it is made again on a new stream, twice at most.
    constexpr int kRuns = 3;
    for (int run = 1; run <= kRuns; ++run) {
        Opened o;
        openOn(o, SynthOptions{});
        ASSERT_TRUE(waitUntil([&] { return o.synth->pulseState().resting; }, 3000ms));
        const PulseState before = o.synth->pulseState();
        std::this_thread::sleep_for(1000ms);
        EXPECT_TRUE(o.synth->pulseState().resting);
        EXPECT_EQ(o.synth->pulseState().latencyUs, before.latencyUs) << "the short queue's";
        EXPECT_EQ(o.synth->outputLatency(), before.latencyUs);

        o.synth->send(0x794890);
        const auto woken = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return !o.synth->pulseState().resting; }, 1000ms));
        EXPECT_LT(std::chrono::steady_clock::now() - woken, 200ms);
        std::this_thread::sleep_for(1500ms); // the short queue settles again
        const PulseState playing = o.synth->pulseState();
        if (playing.steps != before.steps && run < kRuns) {
            std::printf("run %d: a dropout while playing grew the buffer; once more\n", run);
            o.synth->close();
            continue;
        }
        EXPECT_FALSE(playing.resting) << "a held note keeps it awake";
        EXPECT_GT(playing.latencyUs, 0);
        EXPECT_LT(playing.latencyUs, 2 * before.latencyUs) << playing.latencyUs;
        EXPECT_EQ(playing.steps, before.steps) << "changing queues is no dropout";
        EXPECT_EQ(playing.tlengthFrames, before.tlengthFrames);

        o.synth->send(0x004890); // released: the tail dies away, and it rests again
        EXPECT_TRUE(waitUntil([&] { return o.synth->pulseState().resting; }, 8000ms));
        o.synth->close();
        return;
    }
}

// PipeWire's PulseAudio interface queues more than PulseAudio does for the
// same request: the stream leaves part of each request unwritten until its
// first dropout, and that dropout is its first step, the size unchanged.
TEST(PulseStream, OnPipeWireTheQueueStaysShortUntilTheFirstDropout) {
    if (qgetenv("E2E_SERVER") != "pipewire")
        GTEST_SKIP() << "needs a PipeWire server";
    Opened o;
    openOn(o, SynthOptions{});
    PulseState s = o.synth->pulseState();
    ASSERT_EQ(s.tlengthFrames, PulseStream::kSteps[0]);
    ASSERT_EQ(s.steps, 0) << "the machine's load dropped out by itself";
    EXPECT_EQ(s.withheldFrames, 48000 * 4 / 1000);
    o.synth->send(0x794890);
    std::this_thread::sleep_for(3000ms); // past the start's grace
    // A loaded machine may drop out by itself by now: that dropout is then the
    // first, and what follows it is checked as the stall's would be.
    if (o.synth->pulseState().steps == 0)
        stallFor(100ms);
    ASSERT_TRUE(waitUntil([&] { return o.synth->pulseState().steps == 1; }, 3000ms));
    s = o.synth->pulseState();
    EXPECT_EQ(s.withheldFrames, 0);
    EXPECT_EQ(s.tlengthFrames, PulseStream::kSteps[0]) << "the size itself waits for the next";
    EXPECT_TRUE(outputSummary(*o.synth).contains(QStringLiteral("音切れのため拡大")));

    std::this_thread::sleep_for(3500ms); // past the step's grace
    stallFor(100ms);
    ASSERT_TRUE(waitUntil([&] { return o.synth->pulseState().steps == 2; }, 3000ms));
    EXPECT_EQ(o.synth->pulseState().tlengthFrames, PulseStream::kSteps[1]);
    o.synth->close();
}

// A size the user chose is played whole on PipeWire as well.
TEST(PulseStream, OnPipeWireAFixedSizeWithholdsNothing) {
    if (qgetenv("E2E_SERVER") != "pipewire")
        GTEST_SKIP() << "needs a PipeWire server";
    SynthOptions options;
    options.pulseBufferFixed = true;
    options.pulseBufferFrames = PulseStream::kSteps[0];
    Opened o;
    openOn(o, options);
    EXPECT_EQ(o.synth->pulseState().withheldFrames, 0);
}

// PipeWire would change its whole graph's quantum with a long queue: the
// stream keeps its short one through silence.
TEST(PulseStream, OnPipeWireTheStreamDoesNotRest) {
    if (qgetenv("E2E_SERVER") != "pipewire")
        GTEST_SKIP() << "needs a PipeWire server";
    Opened o;
    openOn(o, SynthOptions{});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(o.synth->resting()) << "the synth itself rests";
    EXPECT_FALSE(o.synth->pulseState().resting);
}

// A desktop user may not ask the kernel for real time: the stream's audio
// thread gets it from RealtimeKit (the script's stand-in on a bus of its own),
// at the most RealtimeKit grants, with the process's real-time CPU time limited
// as RealtimeKit requires.
TEST(PulseStream, RefusedRealTimeTheAudioThreadGetsItFromRealtimeKit) {
    const QByteArray grants = qgetenv("E2E_RTKIT_GRANTS");
    if (grants.isEmpty())
        GTEST_SKIP() << "needs the stand-in RealtimeKit and no right to real time";
    std::thread([] {
        sched_param p{};
        p.sched_priority = 1;
        ASSERT_NE(pthread_setschedparam(pthread_self(), SCHED_FIFO, &p), 0)
            << "this process may ask for real time itself";
    }).join();
    Opened o;
    openOn(o, SynthOptions{});
    o.synth->send(0x794890);
    pid_t loop = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            loop = threadNamed("pulse-loop");
            return loop > 0 && sched_getscheduler(loop) == SCHED_FIFO;
        },
        5000ms))
        << "the audio thread " << loop << " is not in real time";
    sched_param p{};
    ASSERT_EQ(sched_getparam(loop, &p), 0);
    EXPECT_EQ(p.sched_priority, 20) << "RealtimeKit's most, not more";
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_LE(limit.rlim_max, rlim_t(200000));
    QFile log(QString::fromLocal8Bit(grants));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QStringLiteral("%1 %2 20\n").arg(::getpid()).arg(loop).toUtf8());
    o.synth->send(0x004890);
}

} // namespace
} // namespace kelvitan
