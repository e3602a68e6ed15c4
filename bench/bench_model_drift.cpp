// How far the model performance's notes wander from their ideal onsets, with
// the real event-loop clock, against a plain sleep per note doing the same
// work, and with the metronome clicking along (count-in, a click per quarter).
// Usage: bench_model_drift [note count, default 1000]

#include "midiapi/midioutput.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "perform/duration.h"
#include "perform/guidance.h"
#include "perform/metronome.h"
#include "perform/modelperformance.h"
#include "score/fumendata.h"
#include "sound/liveplay.h"
#include "sound/midimsg.h"
#include "view/gridops.h"
#include "view/notegrid.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace kelvitan;
using Clock = std::chrono::steady_clock;

namespace {

// Set on the scroll bar and also used to work out the ideal note length, so the performance and
// the figures it is judged by share one tempo value.
constexpr int kBase = 3600;
const QString kLong = QStringLiteral("32");

// Stamps each message on arrival and makes no sound, so a synth's own delay stays out of the
// figures. Melody notes and metronome clicks go to separate lists, because report expects evenly
// spaced onsets.
class OnsetRecorder final : public MidiOutput {
  public:
    std::vector<Clock::time_point> onsets;
    std::vector<Clock::time_point> clicks;
    int deviceCount() override { return 1; }
    OpenResult open() override { return {true, {}}; }
    void send(std::uint32_t m) override {
        // The whole status byte is compared, so only note ons of the first channel count as
        // melody. A click has the same low 16 bits as clickOff, status and note, and is told from
        // it by a velocity above zero.
        if ((m & 0xFF) == 0x90)
            onsets.push_back(Clock::now());
        else if ((m & 0xFFFF) == Metronome::clickOff && (m >> 16) > 0)
            clicks.push_back(Clock::now());
    }
    void reset() override {}
    void close() override {}
};

// Answers yes at once, so no question can hold up a timed performance.
class SilentPrompter final : public Prompter {
  public:
    void report(const QString&) override {}
    bool ask(const QString&) override { return true; }
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes p in percent and sorts its own copy, so the caller's order is kept. The value is picked by
// nearest rank: for 1000 values and p = 50 the rank is 500, index 499.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(std::ceil(p / 100.0 * v.size())) - 1;
    return v[std::min(at, v.size() - 1)];
}

// Ideal times count from the first onset, so a delay before the first note does not show. With d =
// 100 and onsets at 0, 103 and 200 ms, the onset errors are 0, 3 and 0, the length errors 3 and 3,
// and the drift 0.
void report(const char* name, const std::vector<Clock::time_point>& onsets, int d) {
    if (onsets.empty()) {
        std::printf("%-22s no notes\n", name);
        return;
    }
    std::vector<double> onsetErr;
    std::vector<double> intervalErr;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const double ideal = static_cast<double>(k) * d;
        onsetErr.push_back(std::abs(ms(onsets[k] - onsets[0]) - ideal));
        if (k > 0)
            intervalErr.push_back(std::abs(ms(onsets[k] - onsets[k - 1]) - d));
    }
    // Keeps its sign, so a late last note is positive; n notes span n - 1 lengths.
    const double drift = ms(onsets.back() - onsets[0]) - static_cast<double>(onsets.size() - 1) * d;
    // A single note has no interval, hence the test for an empty list before its maximum is read.
    std::printf(
        "%-22s notes %zu  drift at last note %+9.2f ms  onset error p50 %7.3f p99 %8.3f max "
        "%8.3f ms  note length error p99 %6.3f max %6.3f ms\n",
        name, onsets.size(), drift, percentile(onsetErr, 50), percentile(onsetErr, 99),
        *std::max_element(onsetErr.begin(), onsetErr.end()), percentile(intervalErr, 99),
        intervalErr.empty() ? 0.0 : *std::max_element(intervalErr.begin(), intervalErr.end()));
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed; a
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and is raised to 1, so there is always a note to
    // play.
    const int count = std::clamp(argc > 1 ? std::atoi(argv[1]) : 1000, 1, kMaxNotes);

    QWidget window;
    window.resize(660, 440);
    auto* grid = new NoteGrid(&window);
    Score score;
    for (int k = 1; k <= count; ++k)
        score.fumen.set(k, FumenData(k % 2 ? "E" : "T", kLong, " ", " ", QString::number(k)));
    score.onpusu = count;
    GridCursor cursor;
    GridOps ops(*grid, score, cursor);
    SilentPrompter prompter;
    OnsetRecorder out;
    EventLoopClock clock;
    LivePlay live(out);
    live.basenote = 60;
    auto* cmdstart = new QPushButton(QStringLiteral("演奏開始"), &window);
    ModelPerformance model(&window, ops, score, prompter, out, clock, live, cmdstart, nullptr);
    // The range goes first, because a scroll bar clips a new value to the range it has.
    model.hscmohanlong()->setRange(0, 7200);
    model.hscmohanlong()->setValue(kBase);
    window.show();
    QApplication::processEvents();

    const int d = noteDurationMs(kBase, kLong, QStringLiteral(" "));
    std::printf("%d thirty-second notes of %d ms at V = %d, about %.0f s per run\n", count, d,
                kBase, count * d / 1000.0);

    // Returns only when the performance is over; the onsets are read straight after it.
    model.mohanClick();
    report("deadline schedule", out.onsets, d);

    // The same performance with the metronome: the onsets must not suffer.
    // Each beat falls on the onset of every eighth note; a click's error is
    // its distance from that onset as sent.
    // The marker on, as the window starts, moves each note as well.
    Guidance beat;
    beat.showNext = true;
    beat.metronome = true;
    model.setGuidance(&beat);
    // Both lists start empty, so the indexes below count from this run's first note and first
    // click.
    out.onsets.clear();
    out.clicks.clear();
    model.mohanClick();
    // beat is declared after model and so destroyed before it; model must not be left with a
    // pointer to it.
    model.setGuidance(nullptr);
    report("metronome and marker", out.onsets, d);
    std::vector<double> clickErr;
    constexpr int kNotesPerBeat = 8; // thirty-seconds in a quarter
    const std::size_t countIn = Metronome::kCountIn;
    for (std::size_t b = countIn; b < out.clicks.size(); ++b) {
        // The count-in clicks have no note to match and are passed over. The click after them
        // belongs to onset 0, the next to onset 8, then 16; a click past the last note is left out
        // by the test below.
        const std::size_t note = (b - countIn) * kNotesPerBeat;
        if (note < out.onsets.size())
            clickErr.push_back(std::abs(ms(out.clicks[b] - out.onsets[note])));
    }
    if (!clickErr.empty())
        std::printf("%-22s clicks %zu (count-in %zu)  click to its onset p50 %7.3f p99 %8.3f max "
                    "%8.3f ms\n",
                    "metronome clicks", out.clicks.size(), countIn, percentile(clickErr, 50),
                    percentile(clickErr, 99), *std::max_element(clickErr.begin(), clickErr.end()));

    // The same work around each note, held by a sleep of the note's length.
    out.onsets.clear();
    // Back to the first page and the starting cursor, so marking the notes begins from the top as
    // in a fresh performance.
    ops.showpage(1);
    ops.resetcursor();
    for (int i = 1; i <= count; ++i) {
        const auto key = keyIndexOfPitch(score.fumen.at(i).onpu().at(0));
        out.send(midimsg::noteOn(live.basenote + key.value_or(0)));
        // The sleep lasts the full note length whatever the other work took, so each note's extra
        // time is added to all later onsets: 0.2 ms a note puts the last of 1000 about 200 ms
        // late.
        std::this_thread::sleep_for(std::chrono::milliseconds(
            noteDurationMs(model.hscmohanlong()->value(), score.fumen.at(i).longcode(),
                           score.fumen.at(i).futen())));
        out.send(midimsg::allSoundOff);
        ops.markplayed(i);
        score.fumenno = i + 1;
        // Repaints are handled inside the loop, so their cost counts towards the time between
        // onsets.
        QApplication::processEvents();
    }
    report("sleep per note", out.onsets, d);
    return 0;
}
