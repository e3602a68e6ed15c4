#include "interchange/mxlcontainer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kelvitan;

namespace {

void checkAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define check(ok) checkAt((ok), __LINE__)

} // namespace

// Any bytes through the reader of both forms, the zip container first: an answer every
// time, a message of the format's own when refused, and a well-formed melody when read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MusicXmlRead read = readMusicXmlFile(bytes);
    check(read.ok == read.error.isEmpty());
    check(read.ok || read.error.startsWith(kMusicXmlUnreadable));
    if (!read.ok)
        return 0;
    check(read.source.ticksPerQuarter >= 1);
    for (const MelodyTrack& t : read.source.tracks)
        for (std::size_t i = 0; i < t.notes.size(); ++i) {
            const MelodyNote& n = t.notes[i];
            check(n.length > 0 && n.onset >= 0);
            check(n.pitch >= -1 && n.pitch <= 127);
            check(i == 0 || t.notes[i - 1].onset < n.onset);
        }
    return 0;
}
