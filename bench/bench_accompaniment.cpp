// The accompaniment: how far its events come from their schedule in a model performance
// and in a timed run (the event loop's timers driving the run's scheduler) with the real
// clock, and what a song of the most events a file may hold costs to open and to keep.
// Usage: bench_accompaniment [seconds of song, default 180] [model|timed|both, default both]

#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "perform/accompanimentplayer.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/scheduler.h"
#include "perform/timedrun.h"
#include "score/accompaniment.h"
#include "score/fumendata.h"
#include "score/scorefile.h"
#include "sound/liveplay.h"
#include "view/gridops.h"
#include "view/notegrid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;

namespace {

// Plays a generated song through the model performance and the timed run into an output that
// stamps each message, and works out how far the accompaniment went out from its beat. It also
// times writing and reopening a song file at the event limit. main runs the file measurement
// first; then each performance builds its own window, score and player, fills a recorder and
// passes it to report. report pairs messages with events in order, so it relies on both lists
// being in playing order. The performances run on the real clock and so last about as long as
// their song.
constexpr int kBase = 2000; // a quarter is 500 ms
constexpr int kQuarter = kAccompanimentTicksPerQuarter;

// Claims one device and a successful open, so a performance goes ahead without any hardware. The
// time is taken inside send, on the caller's thread.
class SendRecorder final : public MidiOutput {
  public:
    struct Sent {
        std::uint32_t message;
        Clock::time_point at;
    };
    // Kept in sending order; the search for the first melody note and the pairing in report both
    // depend on it.
    std::vector<Sent> sent;
    int deviceCount() override { return 1; }
    OpenResult open() override { return {true, {}}; }
    void send(std::uint32_t m) override { sent.push_back({m, Clock::now()}); }
    void reset() override {}
    void close() override {}
};

class SilentPrompter final : public Prompter {
  public:
    void report(const QString&) override {}
    // Answers yes at once, so no question can hold up a measurement.
    bool ask(const QString&) override { return true; }
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest rank on a sorted copy, with p from above 0 to 100. Seven values at p 50 give ceil(3.5) -
// 1 = 3, the fourth smallest.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

// Resident memory in kilobytes as Linux reports it, or 0 where the status file or its line cannot
// be read.
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of the line, so only the first word of each line is compared with the
        // key.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Bass on every quarter, a three-note chord on every half, drums on every eighth and
// sixteenth-note hi-hats, each note with its note off: a dense pop arrangement.
Accompaniment arrangement(long long quarters, std::size_t limit) {
    Accompaniment a;
    // The track numbers passed to note below are positions in this list. The channels used are 1,
    // 2 and 9; channel 0 is left to the melody, which report skips by that channel.
    a.tracks = {
        {QStringLiteral("Bass"), 1}, {QStringLiteral("Chords"), 2}, {QStringLiteral("Drums"), 9}};
    // Pushes the note off together with its note on, so the list is out of time order until the
    // sort below.
    auto note = [&](long long tick, long long len, int track, int ch, int pitch) {
        a.events.push_back({tick, track, std::uint8_t(0x90 | ch), std::uint8_t(pitch), 90});
        a.events.push_back({tick + len, track, std::uint8_t(0x80 | ch), std::uint8_t(pitch), 0});
    };
    // The limit is checked once a quarter. An even quarter adds 16 events (2 bass, 6 chord, 8
    // drum) and an odd one 10, so the list can run past the limit by up to 15.
    for (long long q = 0; q < quarters && a.events.size() < limit; ++q) {
        const long long t = q * kQuarter;
        note(t, kQuarter, 0, 1, 36 + int(q % 5));
        if (q % 2 == 0)
            for (int p : {60, 64, 67})
                note(t, 2 * kQuarter, 1, 2, p);
        // Four sixteenth steps: pitch 36 on steps 0 and 2, pitch 42 on 1 and 3. Each lasts half a
        // step, so it ends before the next begins.
        for (int s = 0; s < 4; ++s)
            note(t + s * kQuarter / 4, kQuarter / 8, 2, 9, s % 2 ? 42 : 36);
    }
    // Sorting must come before the cut, so that the cut drops the latest events. Some note offs
    // may go with them, leaving notes still sounding at the end.
    sortAccompanimentEvents(a.events);
    if (a.events.size() > limit)
        a.events.resize(limit);
    return a;
}

void report(const char* what, int seconds, const SendRecorder& out, const Accompaniment& acc,
            const AccompanimentPlayer& player, Clock::time_point start);

void modelPerformance(int seconds) {
    QWidget window;
    window.resize(660, 440);
    auto* grid = new NoteGrid(&window);
    Score score;
    // Two quarters a second: 180 s asks for 360 notes, held to what a score can take.
    const int notes = std::clamp(seconds * 2, 1, kMaxNotes); // quarters at 500 ms
    for (int k = 1; k <= notes; ++k)
        score.fumen.set(k, FumenData(k % 2 ? "E" : "T", "04", " ", " ", QString::number(k)));
    score.onpusu = notes;
    GridCursor cursor;
    GridOps ops(*grid, score, cursor);
    SilentPrompter prompter;
    SendRecorder out;
    EventLoopClock clock;
    LivePlay live(out);
    live.basenote = 60;
    auto* cmdstart = new QPushButton(QStringLiteral("演奏開始"), &window);
    ModelPerformance model(&window, ops, score, prompter, out, clock, live, cmdstart, nullptr);
    model.hscmohanlong()->setRange(0, 7200);
    model.hscmohanlong()->setValue(kBase);
    const Accompaniment acc = arrangement(notes, std::size_t(kMaxAccompanimentEvents));
    // The player gets the address of acc, so acc is declared first and is destroyed after it.
    AccompanimentPlayer player(out);
    player.setAccompaniment(&acc);
    model.setAccompaniment(&player);
    window.show();
    QApplication::processEvents();

    // The recorder is read straight after this call, so the performance has to be over when it
    // returns.
    model.mohanClick();
    // The schedule: the first melody note on, then each event at its beat.
    Clock::time_point start{};
    // The low byte 0x90 is a note on of channel 0, the melody's. The accompaniment uses other
    // channels and cannot be taken for the start.
    for (const auto& s : out.sent)
        if ((s.message & 0xFF) == 0x90) {
            start = s.at;
            break;
        }
    report("model performance", seconds, out, acc, player, start);
}

// The timed run over the same song: nobody plays, so only the run's own times and the
// accompaniment go out; the schedule is the plan's first onset, then each event at its beat.
void timedRun(int seconds) {
    QWidget window;
    window.resize(660, 440);
    auto* grid = new NoteGrid(&window);
    Score score;
    const int notes = std::clamp(seconds * 2, 1, kMaxNotes);
    for (int k = 1; k <= notes; ++k)
        score.fumen.set(k, FumenData(k % 2 ? "E" : "T", "04", " ", " ", QString::number(k)));
    score.onpusu = notes;
    GridCursor cursor;
    GridOps ops(*grid, score, cursor);
    SilentPrompter prompter;
    SendRecorder out;
    EventLoopClock clock;
    Scheduler scheduler(clock);
    TimerAlarm alarm(clock);
    scheduler.drive(&alarm);
    auto* options = new QAction(&window);
    Practice practice(&window, ops, score, prompter,
                      PracticeOptions{new QAction(&window), new QAction(&window),
                                      new QAction(&window), options, new QAction(&window)});
    auto* tempo = new QScrollBar(Qt::Horizontal, &window);
    // The range goes first: a scroll bar starts out with 0 to 99 and would cut 2000 down to 99.
    tempo->setRange(0, 7200);
    tempo->setValue(kBase);
    // The practice's guide and the run share this one object by address, so it has to outlive
    // both.
    const Guidance guidance{true, false, false, true};
    practice.guide().setGuidance(&guidance);
    TimedRun run(
        {&ops, &score, &prompter, &out, &scheduler, &practice.guide(), tempo, options, nullptr});
    run.setGuidance(&guidance);
    const Accompaniment acc = arrangement(notes, std::size_t(kMaxAccompanimentEvents));
    AccompanimentPlayer player(out);
    player.setAccompaniment(&acc);
    run.setAccompaniment(&player);
    window.show();
    QApplication::processEvents();

    run.start();
    // Read after start, once the plan for this run has its first onset.
    const Clock::time_point start = run.plan().first;
    // Looks for the end every 200 ms. The delay only lengthens the wait, since the messages
    // already carry their own times.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&run] {
        if (!run.running())
            QApplication::quit();
    });
    poll.start(200);
    QApplication::exec();
    // alarm is destroyed before scheduler, being declared after it, so it is detached here while
    // both still exist.
    scheduler.drive(nullptr);
    report("timed run", seconds, out, acc, player, start);
}

void report(const char* what, int seconds, const SendRecorder& out, const Accompaniment& acc,
            const AccompanimentPlayer& player, Clock::time_point start) {
    std::vector<double> err;
    std::size_t next = 0;
    // kBase is the length of a whole note in ms, so an event two whole notes in is due 4000 ms
    // after start.
    const double msPerTick = kBase / double(AccompanimentPlayer::kTicksPerWhole);
    for (const auto& s : out.sent) {
        // The melody, and in a timed run the count-in's clicks and their kit.
        if ((s.message & 0x0F) == 0 || s.message == Metronome::drumKit ||
            (s.message & 0xFFFF) == Metronome::clickOff)
            continue;
        // The accompaniment's messages go out in event order; the ends of what still
        // sounded at the end come last and have no time of their own.
        while (next < acc.events.size() &&
               player.channelFor(acc.events[next].status) != int(s.message & 0x0F))
            ++next;
        // The events are used up, so what remains are the closing note offs, which have no
        // scheduled time to compare with.
        if (next >= acc.events.size())
            break;
        // Early and late count alike, as the sign is dropped.
        err.push_back(std::abs(ms(s.at - start) - double(acc.events[next].tick) * msPerTick));
        ++next;
    }
    std::printf("%s, %d s song, %zu accompaniment messages: error against the schedule p50 %.3f "
                "p99 %.3f max %.3f ms\n",
                what, seconds, err.size(), percentile(err, 50), percentile(err, 99),
                err.empty() ? 0.0 : *std::max_element(err.begin(), err.end()));
}

void largest() {
    const long rssBefore = rssKb();
    // A million quarters would make 13 million events, 13 a quarter on average, so a limit below
    // that decides the size.
    Accompaniment acc = arrangement(1'000'000, std::size_t(kMaxAccompanimentEvents));
    Score score;
    for (int k = 1; k <= kMaxNotes; ++k)
        score.fumen.set(k, FumenData("E", "04", " ", " ", QStringLiteral("あ")));
    score.onpusu = kMaxNotes;
    const ScoreFileWrite w = writeScoreFile(score, {QString(), kBase, QStringLiteral("song")});
    // Starts after the notes are written, so only the accompaniment section is timed.
    const auto writeFrom = Clock::now();
    const QByteArray section = writeAccompaniment(acc);
    const double writeMs = ms(Clock::now() - writeFrom);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(w.bytes + section);
    f.close();
    // Frees the source events before the file is read back, so that two full sets are not held at
    // once.
    acc = {};

    std::vector<double> open;
    std::size_t events = 0;
    long rssHeld = 0;
    for (int run = 0; run < 7; ++run) {
        const auto from = Clock::now();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const ScoreFileRead read = readScoreFile(in);
        AccompanimentRead a;
        // Without a position after the notes, or if the seek fails, a stays empty and the printed
        // event count is 0.
        if (read.afterEnddata && in.seek(*read.afterEnddata))
            a = readAccompaniment(in);
        open.push_back(ms(Clock::now() - from));
        events = a.accompaniment.events.size();
        // Taken while read and a are both still alive, so the growth includes what an opened song
        // holds.
        if (run == 0)
            rssHeld = rssKb() - rssBefore;
    }
    std::printf("%zu events, file %.1f MB: open (notes and section) p50 %.1f max %.1f ms, write "
                "of the section %.1f ms, events held %.1f MB (%zu bytes each), process grew "
                "%.1f MB by the first open\n",
                events, double(w.bytes.size() + section.size()) / 1e6, percentile(open, 50),
                *std::max_element(open.begin(), open.end()), writeMs,
                double(events * sizeof(AccompanimentEvent)) / 1e6, sizeof(AccompanimentEvent),
                double(rssHeld) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which picks its platform then. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number becomes 0, and then only the file measurement runs.
    const int seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 180, 0, 500);
    const std::string mode = argc > 2 ? argv[2] : "both";
    largest();
    if (seconds > 0 && mode != "timed")
        modelPerformance(seconds);
    if (seconds > 0 && mode != "model")
        timedRun(seconds);
    return 0;
}
