#include "interchange/melodyconvert.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"
#include "sound/keylayout.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kelvitan;

namespace {

// Says which property broke, so a kept input is understood at once.
void check(bool ok, int line) {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_smfreader.cpp:%d: check failed\n", line);
    std::abort();
}
#define CHECK(x) check((x), __LINE__)

bool validRecord(const FumenData& r) {
    static const QStringList codes = {"01", "02", "04", "08", "16", "32"};
    return (r.isRest() || keyIndexOfPitch(r.onpu().at(0))) && codes.contains(r.longcode()) &&
           (r.futen() == QLatin1String(" ") || r.futen() == QLatin1String("1")) &&
           (r.updown() == QLatin1String(" ") || r.updown() == QLatin1String("1") ||
            r.updown() == QLatin1String("2"));
}

constexpr int kWholeUnits = 64; // a whole note in 64ths

// How many records there are up to the last note.
std::size_t lastNoteEnd(const std::vector<FumenData>& records) {
    std::size_t n = records.size();
    while (n > 0 && records[n - 1].isRest())
        --n;
    return n;
}

// The 64ths of the rests from record `from` on (rests are never dotted).
int silenceFrom(const std::vector<FumenData>& records, std::size_t from) {
    int units = 0;
    for (std::size_t i = from; i < records.size(); ++i)
        units += kWholeUnits / std::max(1, lengthNumber(records[i].longcode()));
    return units;
}

} // namespace

// Any bytes end in a melody or a message. A melody's score holds only records the editor
// knows, and exporting that score and importing it again gives the very same records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MelodyRead read = readSmf(bytes, size % 2 == 0);
    CHECK(read.ok != read.error.startsWith(kSmfUnreadable));
    if (!read.ok)
        return 0;
    const int chosen = chooseMelodyTrack(read.source);
    const std::vector<int> candidates = melodyCandidates(read.source);
    CHECK((chosen < 0) == candidates.empty());
    if (chosen < 0)
        return 0;
    const ScoreImport first = melodyToScore(read.source, chosen);
    CHECK(!first.notes.empty() && first.notes.size() <= std::size_t(kMaxNotes));
    for (const FumenData& r : first.notes)
        CHECK(validRecord(r));
    CHECK(first.attrs.baseDuration >= 1 && first.attrs.baseDuration <= kMaxBaseDuration);

    static Score score; // 1025 records: kept across runs
    score.fumen.reset();
    for (std::size_t i = 0; i < first.notes.size(); ++i)
        score.fumen.set(static_cast<int>(i) + 1, first.notes[i]);
    score.onpusu = static_cast<int>(first.notes.size());
    const MelodyRead again = readSmf(writeSmf(scoreToMelody(score, first.attrs, 0)));
    CHECK(again.ok);
    const ScoreImport second = melodyToScore(again.source, chooseMelodyTrack(again.source));
    // Closing rests too, as the exported track ends where they do; but an import keeps at
    // most four whole notes of silence after the last note (a cut score may have more).
    const std::size_t tune = lastNoteEnd(first.notes);
    if (silenceFrom(first.notes, tune) <= 4 * kWholeUnits) {
        CHECK(second.notes == first.notes);
    } else {
        CHECK(lastNoteEnd(second.notes) == tune);
        CHECK(std::equal(first.notes.begin(), first.notes.begin() + std::ptrdiff_t(tune),
                         second.notes.begin()));
        // All four, unless the records ran out first.
        const int silence = silenceFrom(second.notes, tune);
        CHECK(silence == 4 * kWholeUnits ||
              (silence < 4 * kWholeUnits && second.notes.size() == std::size_t(kMaxNotes)));
    }
    CHECK(second.attrs.keysig == first.attrs.keysig);
    CHECK(second.attrs.baseDuration == first.attrs.baseDuration);
    CHECK(second.attrs.title == first.attrs.title);
    return 0;
}
