// The practice record: what writing a run costs the window (posting it) and the
// writer's thread (the transaction), the file size of 10,000 runs of 100 songs,
// and the time to open the record's window on such a file.
#include "app/mainwindow.h"
#include "app/recordwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "record/practicestore.h"
#include "record/recordwriter.h"
#include "standins.h"
#include "timing.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cstdio>

using namespace kelvitan;

namespace {

// Builds the same run for the same arguments. The key depends on the song alone, so all runs of a
// song share it: song 42 gives thirty zeros and then 42. The 20 note characters repeated five
// times match the 100 lyrics and the 100 notes played.
RunRecord sampleRun(int song, int i) {
    RunRecord r;
    r.songKey = QByteArray::number(song).rightJustified(32, '0');
    r.title = QStringLiteral("曲 %1").arg(song);
    r.fileName = QStringLiteral("/home/user/songs/%1.txt").arg(song);
    r.notes = QStringLiteral("1234567890QWERTYUIOP").repeated(5);
    for (int k = 0; k < 100; ++k)
        r.lyrics << QStringLiteral("さ");
    // One minute apart, so each i has its own start time.
    r.started = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + i * 60'000LL);
    r.durationMs = 90'000;
    r.way = static_cast<PracticeWay>(1 + i % 3);
    r.tempo = 60;
    r.played = 100;
    r.right = 60 + i % 40;
    // Each number stays from 1 to 100, the notes of the run: i = 5 gives 6, 36 and 66. They can
    // coincide, as for i = 0, where all three are 1.
    r.wrongNotes = {i % 100 + 1, (i * 7) % 100 + 1, (i * 13) % 100 + 1};
    // Every third run is timed, so the file holds runs both with and without timing figures.
    if (r.way == PracticeWay::Timed)
        r.timing = RunTiming{60, 20, 10, 10, 3, 14.0, 22.0};
    return r;
}

using Clock = std::chrono::steady_clock;

// Notes when a note on was handed to the output.
class StampOutput final : public MidiOutput {
  public:
    int deviceCount() override { return 1; }
    OpenResult open() override { return {true, {}}; }
    void send(std::uint32_t m) override {
        // Any channel counts, but a note on with velocity 0 means note off in MIDI and must not
        // move the stamp.
        if ((m & 0xF0u) == 0x90u && (m >> 16) != 0)
            noteOnAt = Clock::now();
    }
    void reset() override {}
    void close() override {}
    Clock::time_point noteOnAt{};
};

// Returns an empty name at once, so no file dialog can stop the benchmark.
struct NoChooser final : FileChooser {
    QString filedialog(QWidget*, const QString&, const QString&, const QString&,
                       const QString&) override {
        return {};
    }
};

// Key event into the window to note on, in microseconds, for each of the presses.
std::vector<double> keyLatencies(MainWindow& window, StampOutput& out, int presses) {
    std::vector<double> us;
    for (int i = 0; i < presses; ++i) {
        // The keys take turns, so each press differs from the one before.
        const int key = (i % 2) ? Qt::Key_E : Qt::Key_R;
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        const auto t0 = Clock::now();
        // Delivered directly, not queued: the window has handled the press when this returns, and
        // noteOnAt can be read at once. The window must have been shown before, or there is no
        // window handle to send to.
        QCoreApplication::sendEvent(window.windowHandle(), &down);
        us.push_back(std::chrono::duration<double, std::micro>(out.noteOnAt - t0).count());
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &up);
        // Work the press left in the event queue is done here, outside the timed part, so it does
        // not fall into the next press.
        QCoreApplication::processEvents();
    }
    return us;
}

void print(const char* what, const bench::Timing& t, int runs) {
    std::printf("%-40s median %.3f ms   p99 %.3f ms   (%d runs)\n", what, t.median, t.p99, runs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Declared ahead of the stores, writers and windows, so it is destroyed after them and removes
    // their files last.
    QTemporaryDir dir;
    const QString path = dir.filePath("practice.sqlite");
    constexpr int kSongs = 100, kRuns = 10'000;
    {
        // Lives in its own block, so it is gone before the file size is read and the record's
        // window opens the same file.
        PracticeStore store;
        if (!store.open(path).ok)
            return 1;
        int i = 0;
        const bench::Timing t = bench::timeRuns(
            [&] {
                // Runs are dealt out to the songs in turn, 100 to each song over 10,000 runs.
                // Building the sample is part of the measured time.
                store.addRun(sampleRun(i % kSongs, i));
                ++i;
            },
            kRuns);
        print("record a run (its transaction)", t, kRuns);
    }
    std::printf("%-40s %.1f KiB for %d runs of %d songs (%.0f bytes a run)\n", "file size",
                QFileInfo(path).size() / 1024.0, kRuns, kSongs,
                double(QFileInfo(path).size()) / kRuns);
    {
        // What the window's thread spends: the run is only queued.
        RecordWriter writer(dir.filePath("posted.sqlite"));
        int i = 0;
        const bench::Timing t = bench::timeRuns(
            [&] {
                writer.post(sampleRun(i % 7, i));
                ++i;
            },
            2000);
        // Comes after the timing, so the writing still waiting is not charged to the window's
        // thread.
        writer.flush();
        print("post a run from the window's thread", t, 2000);
    }
    bench::SilentPrompter prompter;
    NoChooser chooser;
    // Made by the same function as the stored runs, so it finds song 42.
    const QByteArray key = sampleRun(42, 0).songKey;
    const bench::Timing open = bench::timeRuns(
        [&] {
            // Constructed and destroyed within each run, so the figure covers the window's whole
            // life and not showFor alone.
            RecordWindow w(path, prompter, chooser, nullptr);
            w.showFor(key);
        },
        20);
    print("open the window (10,000 runs)", open, 20);
    {
        PracticeStore store;
        // Opens the same store again each time; the last opening serves the list of songs below.
        const bench::Timing t = bench::timeRuns([&] { store.open(path); }, 20);
        print("  of which: open and check the file", t, 20);
        const bench::Timing songs = bench::timeRuns([&] { store.songs(); }, 20);
        print("  of which: the list of songs", songs, 20);
    }

    // The keys of a window whose record's thread is busy writing, against an idle one.
    {
        StampOutput out;
        EventLoopClock clock;
        bench::NoHelp help;
        // The window gets a record file of its own, apart from the one the busy writer fills.
        Platform p{&out,  &prompter, &chooser, &clock,
                   &help, {},        nullptr,  dir.filePath("keys.sqlite")};
        MainWindow window(p);
        window.startup();
        window.show();
        QCoreApplication::processEvents();
        constexpr int kPresses = 2000;
        // Measured before the busy writer exists, to give the figure the second one is compared
        // with.
        const std::vector<double> idle = keyLatencies(window, out, kPresses);
        RecordWriter busy(dir.filePath("busy.sqlite"));
        // All runs are queued before the presses start, so the writer's thread has work in hand
        // while they are timed. With too few, the queue could run dry and the second figure would
        // show an idle record.
        for (int i = 0; i < 20'000; ++i)
            busy.post(sampleRun(i % kSongs, i));
        const std::vector<double> writing = keyLatencies(window, out, kPresses);
        std::printf("%-40s median %.1f us   p99 %.1f us   (%d presses)\n",
                    "key to note on, record idle", bench::percentile(idle, 0.5),
                    bench::percentile(idle, 0.99), kPresses);
        std::printf("%-40s median %.1f us   p99 %.1f us   (%d presses)\n",
                    "key to note on, record writing", bench::percentile(writing, 0.5),
                    bench::percentile(writing, 0.99), kPresses);
        busy.flush();
    }
    return 0;
}
