#include "interchange/musicxmlreader.h"
#include "interchange/musicxmlwriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kelvitan;

namespace {

// Says which check failed, for a kept input rerun by hand.
void checkAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define check(ok) checkAt((ok), __LINE__)

// Text that XML 1.0 carries as it is (the writer leaves out what it cannot).
bool plainText(const QString& s) {
    for (const QChar c : s)
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.isSurrogate() ||
            c.unicode() >= 0xFFFE)
            return false;
    return true;
}

void checkMelody(const MelodySource& src) {
    check(src.ticksPerQuarter >= 1);
    for (const MelodyTrack& t : src.tracks) {
        for (std::size_t i = 0; i < t.notes.size(); ++i) {
            const MelodyNote& n = t.notes[i];
            check(n.length > 0 && n.onset >= 0);
            check(n.pitch >= -1 && n.pitch <= 127);
            check(n.pitch >= 0 || (n.lyric.isEmpty() && !n.writtenFlat));
            check(i == 0 || t.notes[i - 1].onset < n.onset);
        }
    }
}

// What the writer makes of a melody: each note ends where the next one starts at the latest.
struct Sounding {
    long long onset, end;
    int pitch;
};

std::vector<Sounding> sounding(const MelodyTrack& t) {
    std::vector<Sounding> out;
    for (std::size_t i = 0; i < t.notes.size(); ++i) {
        const MelodyNote& n = t.notes[i];
        long long end = n.onset + n.length;
        if (i + 1 < t.notes.size())
            end = std::min(end, t.notes[i + 1].onset);
        if (n.pitch >= 0)
            out.push_back({n.onset, end, n.pitch < 12 ? n.pitch + 12 : n.pitch});
    }
    return out;
}

} // namespace

// Reads any bytes; what is accepted must be a well-formed melody, and each of its first
// tracks written and read again must give the same sounding notes and words.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MusicXmlRead read = readMusicXml(bytes);
    check(read.ok == read.error.isEmpty());
    check(read.ok || read.error.startsWith(kMusicXmlUnreadable));
    if (!read.ok)
        return 0;
    const MelodySource& src = read.source;
    checkMelody(src);

    for (std::size_t t = 0; t < src.tracks.size() && t < 2; ++t) {
        const std::vector<Sounding> first = sounding(src.tracks[t]);
        if (first.empty())
            continue;
        const MelodyNote& last = src.tracks[t].notes.back();
        // A long piece of rests is many measures to write: left out to keep runs fast.
        if (last.onset + last.length > 2000LL * src.ticksPerQuarter)
            continue;
        const MusicXmlRead again = readMusicXml(writeMusicXml(src, t));
        check(again.ok);
        checkMelody(again.source);
        check(again.source.tracks.size() == 1);
        const std::vector<Sounding> second = sounding(again.source.tracks[0]);
        check(second.size() == first.size());
        const long long a = src.ticksPerQuarter, b = again.source.ticksPerQuarter;
        for (std::size_t i = 0; i < first.size(); ++i) {
            check(first[i].onset * b == second[i].onset * a);
            check(first[i].end * b == second[i].end * a);
            check(first[i].pitch == second[i].pitch);
        }
        // Words, note by note, where the text is plain. (Written flats depend on the key at
        // each note, which a key change or another part's key makes differ: not compared.)
        std::vector<const MelodyNote*> n1, n2;
        for (const MelodyNote& n : src.tracks[t].notes)
            if (n.pitch >= 0)
                n1.push_back(&n);
        for (const MelodyNote& n : again.source.tracks[0].notes)
            if (n.pitch >= 0)
                n2.push_back(&n);
        check(n1.size() == n2.size());
        for (std::size_t i = 0; i < n1.size(); ++i)
            if (plainText(n1[i]->lyric))
                check(n1[i]->lyric == n2[i]->lyric);
        if (plainText(src.title))
            check(again.source.title == src.title.trimmed());
        check(again.source.keyFifths.value_or(0) == src.keyFifths.value_or(0));
    }
    return 0;
}
