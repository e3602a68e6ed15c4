// Importing a 20,000-event multi-track MIDI file (read, melody choice, conversion to the
// score) and exporting a 1000-note score (conversion and writing).
#include "interchange/melodyconvert.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"

#include "timing.h"

#include <cstdio>
#include <vector>

using namespace kelvitan;

namespace {

constexpr int kRepetitions = 200;

// Note i starts at i * step in every voice. Pitches move in steps of five, wrapped by span, so
// they stay from low to low + span - 1: with low 55, span 12 and three voices, note 1 gives 60, 64
// and 56.
MelodyTrack line(const QString& name, int channel, int program, int notes, long long step, int low,
                 int span, int voices, bool words) {
    MelodyTrack t;
    t.name = name;
    t.channel = channel;
    t.program = program;
    const QString syllables = QStringLiteral("さくらさくらやよいのそらは");
    for (int i = 0; i < notes; ++i)
        for (int v = 0; v < voices; ++v) {
            MelodyNote n;
            n.onset = i * step;
            // Ten ticks short of the step, so a note ends before the next onset; step has to be
            // above 10.
            n.length = step - 10;
            n.pitch = low + (i * 5 + v * 4) % span;
            // Only the first voice carries words, so a chord gets one syllable.
            if (words && v == 0)
                n.lyric = syllables.mid(i % syllables.size(), 1);
            t.notes.push_back(n);
        }
    return t;
}

// Note on and note off are two events each; the melody's words add one more per note.
MelodySource song() {
    MelodySource s;
    s.title = QStringLiteral("ベンチマーク");
    s.ticksPerQuarter = 480;
    s.tempoBpm = 96;
    s.keyFifths = 2;
    // The tracks give 8500, 2500, 6000 (three voices) and 3000 events (words included): 20,000 in
    // all.
    s.tracks = {line("Drums", 9, 0, 4250, 120, 35, 12, 1, false),
                line("Bass", 1, 33, 1250, 360, 28, 12, 1, false),
                line("Strings", 2, 48, 1000, 480, 55, 12, 3, false),
                line("Melody", 0, 0, 1000, 360, 60, 24, 1, true)};
    return s;
}

template <typename F> void measure(const char* what, F&& run) {
    const bench::Timing t = bench::timeRuns(run, kRepetitions);
    std::printf("%-6s median %.3f ms   p99 %.3f ms   (%d runs)\n", what, t.median, t.p99,
                kRepetitions);
}

} // namespace

int main() {
    const QByteArray file = writeSmf(song());
    const MelodyRead probe = readSmf(file);
    std::size_t events = 0;
    // Counted from what was read back, so the printed figure describes what the import really
    // handles.
    for (const MelodyTrack& t : probe.source.tracks)
        events += 2 * t.notes.size();
    events += probe.source.lyrics.size();
    std::printf("import: %zu events in %zu tracks, %lld bytes\n", events,
                probe.source.tracks.size(), static_cast<long long>(file.size()));

    // Gathers a size from each run and decides the exit code, so the compiler cannot drop the
    // measured work as unused.
    std::size_t sink = 0;
    measure("import", [&] {
        const MelodyRead r = readSmf(file);
        sink += melodyToScore(r.source, chooseMelodyTrack(r.source)).notes.size();
    });

    const ScoreImport imported = melodyToScore(probe.source, chooseMelodyTrack(probe.source));
    Score score;
    // The imported notes count from 0 and the score's from 1, so notes[0] becomes note 1.
    for (std::size_t i = 0; i < imported.notes.size(); ++i)
        score.fumen.set(static_cast<int>(i) + 1, imported.notes[i]);
    score.onpusu = static_cast<int>(imported.notes.size());
    std::printf("export: %d notes\n", score.onpusu);
    measure("export",
            [&] { sink += std::size_t(writeSmf(scoreToMelody(score, imported.attrs, 0)).size()); });
    return sink == 0 ? 1 : 0;
}
