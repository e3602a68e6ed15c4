#include "score/accompaniment.h"

#include <cstdint>
#include <cstdlib>

using namespace kelvitan;

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

// Reads any bytes as the section after "enddata"; what is accepted must stay within its
// bounds and come back the same through the writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AccompanimentRead read = readAccompaniment(bytes);
    check(read.ok || read.accompaniment.events.empty());
    if (!read.present || !read.ok)
        return 0;
    const Accompaniment& a = read.accompaniment;
    check(a.events.size() <= std::size_t(kMaxAccompanimentEvents));
    check(a.tracks.size() <= std::size_t(kMaxAccompanimentTracks));
    for (const AccompanimentEvent& e : a.events)
        check(e.track >= 0 && e.track < int(a.tracks.size()) &&
              isChannelMessage(e.status, e.data1, e.data2));
    if (a.empty())
        return 0;
    const QByteArray written = writeAccompaniment(a);
    const AccompanimentRead again = readAccompaniment(QByteArrayView(written));
    check(again.ok && again.accompaniment.events == a.events);
    check(writeAccompaniment(again.accompaniment) == written);
    return 0;
}
