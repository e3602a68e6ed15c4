#include "score/scorefile.h"

#include <cstdint>
#include <cstdlib>

using namespace kelvitan;

namespace {

ScoreFileAttributes attributesAfter(const ScoreFileRead& read) {
    ScoreFileAttributes a{"", kDefaultBaseDuration, QStringLiteral("Kelvitan")};
    if (read.scoreLine)
        a = {read.scoreLine->keysig, read.scoreLine->baseDuration, read.scoreLine->title};
    return a;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

// Reads any bytes; an accepted file is written back, and what was written must read and
// write again to the very same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ScoreFileRead read = readScoreFile(bytes);
    check(read.accepted || read.notes.empty());
    check(read.notes.size() <= std::size_t(kMaxNotes));
    if (!read.accepted)
        return 0;

    // Kept across runs: a score is 1025 records, and building one each time would cost
    // more than the reading. Emptied again at the end, so that every allocation of a run
    // is freed within it: otherwise the fuzzer suspects a leak after each run and
    // searches the whole heap for one, which costs more than everything else.
    static Score score, second, thirdScore;
    struct Empty {
        ~Empty() {
            for (Score* s : {&score, &second, &thirdScore})
                s->fumen.reset();
        }
    } emptyAtEnd;
    applyScoreFile(read, score);
    (void)clipboardText(score);
    const ScoreFileWrite first = writeScoreFile(score, attributesAfter(read));
    check(first.ok == first.unencodable.isEmpty());
    if (!first.ok)
        return 0;

    const ScoreFileRead again = readScoreFile(first.bytes);
    check(again.accepted && again.scoreLine && !again.overLimit);
    check(again.notes.size() == read.notes.size());
    for (std::size_t i = 0; i < read.notes.size(); ++i) {
        // An empty lyric is written as nothing and reads back as one blank.
        FumenData expected = read.notes[i];
        if (expected.song().isEmpty())
            expected.setSong(QStringLiteral(" "));
        check(again.notes[i] == expected);
    }
    if (read.scoreLine) {
        check(again.scoreLine->keysig == read.scoreLine->keysig);
        check(again.scoreLine->keysigIndex == read.scoreLine->keysigIndex);
        check(again.scoreLine->baseDuration == read.scoreLine->baseDuration);
        check(again.scoreLine->title == read.scoreLine->title);
    }
    applyScoreFile(again, second);
    const ScoreFileWrite next = writeScoreFile(second, attributesAfter(again));
    check(next.ok);
    // One round trip may add a blank lyric to 5-character note lines; after it, none changes.
    const ScoreFileRead third = readScoreFile(next.bytes);
    applyScoreFile(third, thirdScore);
    check(writeScoreFile(thirdScore, attributesAfter(third)).bytes == next.bytes);
    return 0;
}
