// Importing a 1000-note one-part MusicXML file (also with a repeat that plays half of it
// again) and exporting a 1000-note melody.
#include "interchange/musicxmlreader.h"
#include "interchange/musicxmlwriter.h"

#include "timing.h"

#include <cstdio>
#include <vector>

using namespace kelvitan;

namespace {

constexpr int kRepetitions = 200;
constexpr int kNotes = 1000;

// A rest now and then, sharps and written flats, a Japanese syllable on each note; lengths
// taken in turn from the list.
MelodySource melody(const std::vector<long long>& lengths) {
    const QString syllables = QStringLiteral("さくらやよいのそらは見わたすかぎり");
    MelodySource src;
    src.ticksPerQuarter = 480;
    src.title = QStringLiteral("さくら");
    src.tempoBpm = 100;
    src.keyFifths = -2;
    MelodyTrack track;
    track.name = QStringLiteral("歌");
    track.program = 0;
    long long onset = 0;
    for (int i = 0; i < kNotes; ++i) {
        const long long len = lengths[std::size_t(i) % lengths.size()];
        const bool rest = i % 13 == 12;
        track.notes.push_back({onset, len, rest ? -1 : 60 + (i * 7) % 37,
                               rest ? QString() : syllables.mid(i % syllables.size(), 1),
                               !rest && i % 5 == 0});
        onset += len;
    }
    src.tracks.push_back(track);
    return src;
}

template <typename F> void measure(const char* what, F&& run) {
    const bench::Timing t = bench::timeRuns(run, kRepetitions);
    std::printf("  %-7s median %.3f ms   p99 %.3f ms   (%d runs)\n", what, t.median, t.p99,
                kRepetitions);
}

struct Case {
    const char* name;
    std::vector<long long> lengths;
};

} // namespace

int main() {
    // Every length of the editor in turn: most notes cross a bar line and are written as
    // tied notes. The lengths of a song: two bars of quarters, eighths, a dotted quarter
    // and a half, one written note each.
    const Case cases[] = {
        {"every length", {480, 240, 720, 1920, 120, 360, 960, 60, 180, 1440, 90}},
        {"song", {480, 480, 240, 240, 480, 720, 240, 960, 480, 480, 960}},
    };
    for (const Case& c : cases) {
        const MelodySource src = melody(c.lengths);
        const QByteArray bytes = writeMusicXml(src);
        const MusicXmlRead check = readMusicXml(bytes);
        if (!check.ok || check.source.tracks.empty()) {
            std::printf("the written file does not read back\n");
            return 1;
        }
        std::printf("%s: %d notes (%zu read back), %lld written notes, %lld bytes\n", c.name,
                    kNotes, check.source.tracks[0].notes.size(),
                    static_cast<long long>(bytes.count("<note>")),
                    static_cast<long long>(bytes.size()));
        // A repeat sign at the end of the middle measure: its first half is played twice.
        QByteArray repeated = bytes;
        const qsizetype measures = bytes.count("</measure>");
        qsizetype at = -1;
        for (qsizetype i = 0; i <= measures / 2; ++i)
            at = repeated.indexOf("</measure>", at + 1);
        repeated.insert(at, "<barline><repeat direction=\"backward\"/></barline>");
        const MusicXmlRead played = readMusicXml(repeated);
        if (!played.ok || !played.source.repeatsExpanded) {
            std::printf("the repeat is not played out\n");
            return 1;
        }
        std::printf("  with a repeat: %zu notes and rests as played\n",
                    played.source.tracks[0].notes.size());
        std::size_t sink = 0;
        measure("import", [&] { sink += readMusicXml(bytes).source.tracks.size(); });
        measure("repeat", [&] { sink += readMusicXml(repeated).source.tracks.size(); });
        measure("export", [&] { sink += std::size_t(writeMusicXml(src).size()); });
        if (sink == 0)
            return 1;
    }
    return 0;
}
