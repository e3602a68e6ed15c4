#include "melodyconvert.h"

#include "editor/pitch.h"
#include "sound/keylayout.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

namespace kelvitan {

namespace {

// Lengths are counted in 64ths of a whole note, where every note value is whole.
constexpr double kWhole = 64;
constexpr double kThirtySecond = 2;
constexpr double kEighth = 8;
// A note that would sound past a whole note and an eighth is written as a whole note and
// rests: the editor has nothing longer, and the rests keep the next note on its beat.
constexpr double kLongestNote = kWhole + kEighth;
// Silence after the last note up to the track's end is the closing rests, but no more than
// four whole notes of it: a track that runs on long after its melody would give pages.
constexpr double kClosingSilence = 4 * kWhole;
// A piece's own silence before its first note is kept up to six whole notes (a count-in,
// an upbeat's bars); more of it is an introduction, as another track's bars are.
constexpr double kOpeningSilence = 6 * kWhole;

struct Value {
    int units;
    const char* longcode;
    bool dotted;
};
// The eleven note values of the editor's list, longest first.
constexpr std::array<Value, 11> kNoteValues = {{
    {64, "01", false},
    {48, "02", true},
    {32, "02", false},
    {24, "04", true},
    {16, "04", false},
    {12, "08", true},
    {8, "08", false},
    {6, "16", true},
    {4, "16", false},
    {3, "32", true},
    {2, "32", false},
}};
// The rests the editor's list offers.
constexpr std::array<Value, 4> kRestValues = {{
    {64, "01", false},
    {32, "02", false},
    {16, "04", false},
    {8, "08", false},
}};

const Value& nearestNoteValue(double target) {
    const Value* best = &kNoteValues[0];
    for (const Value& v : kNoteValues)
        if (std::abs(v.units - target) < std::abs(best->units - target))
            best = &v;
    return *best;
}

// A gap as a whole number of eighth rests, an exact half going to the note before.
int restUnits(double gap) {
    if (gap < kThirtySecond)
        return 0;
    // More rests than a score holds are never written.
    gap = std::min(gap, kWhole * (kMaxNotes + 1));
    const double eighths = gap / kEighth;
    const double below = std::floor(eighths);
    return static_cast<int>(eighths - below > 0.5 ? below + 1 : below) * static_cast<int>(kEighth);
}

struct Group {
    long long onset;
    long long length;
    int pitch;
    bool writtenFlat;
    QString lyric;
};

// Notes of one onset (within a 128th) become one: the top note, the longest length.
std::vector<Group> topNotes(const MelodyTrack& track, int tpq, int* dropped) {
    std::vector<MelodyNote> notes;
    for (const MelodyNote& n : track.notes)
        if (n.pitch >= 0 && n.pitch <= 127)
            notes.push_back(n);
    std::stable_sort(notes.begin(), notes.end(),
                     [](const MelodyNote& a, const MelodyNote& b) { return a.onset < b.onset; });
    const long long together = std::max(1, tpq / 32);
    std::vector<Group> groups;
    for (const MelodyNote& n : notes) {
        if (!groups.empty() && n.onset - groups.back().onset < together) {
            Group& g = groups.back();
            ++*dropped;
            if (n.pitch > g.pitch) {
                g.pitch = n.pitch;
                g.writtenFlat = n.writtenFlat;
            }
            g.length = std::max(g.length, n.onset + n.length - g.onset);
            g.lyric += n.lyric;
            continue;
        }
        groups.push_back({n.onset, std::max(0LL, n.length), n.pitch, n.writtenFlat, n.lyric});
    }
    return groups;
}

// Words timed on their own go to the note starting at their tick, or the nearest onset
// within a 32nd; several on one note are joined.
void attachLyrics(const MelodySource& src, const MelodyTrack& track, std::vector<Group>& groups,
                  int tpq) {
    const bool own = std::any_of(src.lyrics.begin(), src.lyrics.end(),
                                 [&](const MelodyLyric& l) { return l.origin == track.origin; });
    const long long reach = std::max(1, tpq / 8);
    for (const MelodyLyric& l : src.lyrics) {
        if (own && l.origin != track.origin)
            continue;
        auto it = std::lower_bound(groups.begin(), groups.end(), l.tick,
                                   [](const Group& g, long long t) { return g.onset < t; });
        Group* best = nullptr;
        if (it != groups.end())
            best = &*it;
        if (it != groups.begin()) {
            Group* before = &*(it - 1);
            if (!best || l.tick - before->onset < best->onset - l.tick)
                best = before;
        }
        if (best && std::llabs(best->onset - l.tick) <= reach)
            best->lyric += l.text;
    }
}

int inKeyboard(const std::vector<Group>& groups, int shift) {
    int n = 0;
    for (const Group& g : groups)
        n += g.pitch + shift >= kLowestKeyNote && g.pitch + shift <= kHighestKeyNote;
    return n;
}

FumenData noteRecord(const Group& g, const Value& v, const QString& keysig) {
    const int key = g.pitch - kLowestKeyNote;
    return FumenData(QString(QLatin1Char(keyLayout()[static_cast<std::size_t>(key)].pitch)),
                     QLatin1String(v.longcode), v.dotted ? QStringLiteral("1") : QString(),
                     accidentalFor(key, keysig, g.writtenFlat), g.lyric.trimmed());
}

FumenData restRecord(const Value& v) {
    return FumenData(QStringLiteral(" "), QLatin1String(v.longcode), QString(), QString(),
                     QString());
}

QString searchAccidental(int keyIndex, const QString& keysig, bool writtenFlat) {
    const QString key(QLatin1Char(keyLayout()[static_cast<std::size_t>(keyIndex)].pitch));
    const KeySignature& sig = keySignatures()[static_cast<std::size_t>(keySignatureIndex(keysig))];
    const int pc = keyIndex % 12;
    const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
    const bool inSig = std::find(sig.keys.begin(), sig.keys.end(), key) != sig.keys.end();
    // A natural that the signature would alter is written with the sign that cancels it.
    bool flatFirst = sig.semitones < 0 || (writtenFlat && !inSig);
    if (!black)
        flatFirst = sig.semitones > 0;
    const std::array<QString, 3> order = {QString(),
                                          flatFirst ? QStringLiteral("2") : QStringLiteral("1"),
                                          flatFirst ? QStringLiteral("1") : QStringLiteral("2")};
    for (const QString& flag : order)
        if (pitchForItem(onkaiindex(key, flag, keysig), keysig, flag) == key)
            return flag;
    // B at the top under flat signatures: no list choice gives it. The key still sounds
    // right; the editor shows the nearest written note.
    return {};
}

} // namespace

QString accidentalFor(int keyIndex, const QString& keysig, bool writtenFlat) {
    if (keyIndex < 0 || keyIndex >= kSpaceKeyIndex)
        return {};
    // The search through the editor's lists, done once for every signature and key.
    using Table =
        std::array<std::array<std::array<QString, 2>, kSpaceKeyIndex>, kKeySignatureItems>;
    static const Table table = [] {
        Table t;
        for (int sig = 0; sig < kKeySignatureItems; ++sig)
            for (int key = 0; key < kSpaceKeyIndex; ++key)
                for (int flat = 0; flat < 2; ++flat)
                    t[std::size_t(sig)][std::size_t(key)][std::size_t(flat)] =
                        searchAccidental(key, keySignatures()[std::size_t(sig)].code, flat == 1);
        return t;
    }();
    return table[std::size_t(keySignatureIndex(keysig))][std::size_t(keyIndex)]
                [writtenFlat ? 1 : 0];
}

int baseDurationForTempo(std::optional<double> bpm) {
    const double b = bpm && *bpm > 0 ? *bpm : 120.0;
    return static_cast<int>(
        std::clamp(std::llround(240000.0 / b), 1LL, static_cast<long long>(kMaxBaseDuration)));
}

namespace {

// Whether a track other than the melody's sounds a note before TICK.
bool othersPlayBefore(const MelodySource& source, int melody, long long tick) {
    for (std::size_t t = 0; t < source.tracks.size(); ++t) {
        if (static_cast<int>(t) == melody)
            continue;
        for (const MelodyNote& n : source.tracks[t].notes)
            if (n.pitch >= 0 && n.onset < tick)
                return true;
    }
    return false;
}

} // namespace

ScoreImport melodyToScore(const MelodySource& source, int trackIndex) {
    ScoreImport out;
    out.attrs.title = source.title;
    out.repeatsExpanded = source.repeatsExpanded;
    out.attrs.baseDuration = baseDurationForTempo(source.tempoBpm);
    if (source.keyFifths && *source.keyFifths >= -4 && *source.keyFifths <= 4 &&
        *source.keyFifths != 0)
        out.keysigIndex = *source.keyFifths > 0 ? *source.keyFifths : 4 - *source.keyFifths;
    out.attrs.keysig = kKeysigCodes[static_cast<std::size_t>(out.keysigIndex)].toString();
    if (trackIndex < 0 || trackIndex >= static_cast<int>(source.tracks.size()))
        return out;
    const MelodyTrack& track = source.tracks[static_cast<std::size_t>(trackIndex)];
    const int tpq = source.ticksPerQuarter > 0 ? source.ticksPerQuarter : 480;

    std::vector<Group> groups = topNotes(track, tpq, &out.chordNotes);
    if (groups.empty())
        return out;
    attachLyrics(source, track, groups, tpq);

    // One shift for the whole melody, the one that leaves most notes on the keyboard
    // (the smallest such, upwards on a tie); the rest fold in by octaves.
    int bestShift = 0, bestCount = -1;
    for (int k : {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9, 10, -10}) {
        const int c = inKeyboard(groups, 12 * k);
        if (c > bestCount) {
            bestCount = c;
            bestShift = k;
        }
    }
    out.octaveShift = bestShift;
    for (Group& g : groups) {
        g.pitch += 12 * bestShift;
        if (g.pitch >= kLowestKeyNote && g.pitch <= kHighestKeyNote)
            continue;
        ++out.folded;
        while (g.pitch < kLowestKeyNote)
            g.pitch += 12;
        while (g.pitch > kHighestKeyNote)
            g.pitch -= 12;
    }

    const double perTick = kWhole / (4.0 * tpq);
    const double exact = 0.5 * perTick; // within half a tick counts as exact
    auto units = [&](long long ticks) { return static_cast<double>(ticks) * perTick; };
    // Whole bars before the first note are an introduction when another track plays in
    // them, or when they are longer than a piece's own opening rests may be: those are
    // left out, and the part of a bar before the note stays as rests. A piece that opens
    // with silence of its own keeps it, so a score that begins with rests comes back
    // with them. The length is that of the rests as they would be written (rounded), so
    // that what an import wrote reads back the same after an export.
    const double first = units(groups.front().onset);
    double start = first - std::fmod(first, kWhole);
    if (start > 0 && restUnits(first) <= kOpeningSilence &&
        !othersPlayBefore(source, trackIndex, groups.front().onset))
        start = 0;
    // A lead that rounds to a whole bar is no lead: the note starts the next bar.
    else if (restUnits(first - start) >= kWhole)
        start += kWhole;
    double written = start; // where the records written so far end, in units
    out.startTick = std::llround(start / perTick);

    // Rests the file wrote itself (MusicXML does; MIDI has none): where one of them stands
    // at the place and has a length the editor offers, it is taken as written, so a score
    // comes back with the rests it had.
    std::vector<std::pair<double, int>> writtenRests;
    for (const MelodyNote& n : track.notes)
        if (n.pitch < 0)
            for (const Value& v : kRestValues)
                if (std::abs(units(n.length) - v.units) <= exact) {
                    writtenRests.emplace_back(units(n.onset), v.units);
                    break;
                }
    std::sort(writtenRests.begin(), writtenRests.end());
    auto writtenRestAt = [&](double at, int total) -> const Value* {
        auto it = std::lower_bound(writtenRests.begin(), writtenRests.end(),
                                   std::make_pair(at - exact, 0));
        for (; it != writtenRests.end() && it->first <= at + exact; ++it)
            if (it->second <= total)
                for (const Value& v : kRestValues)
                    if (v.units == it->second)
                        return &v;
        return nullptr;
    };

    auto full = [&] { return out.notes.size() >= static_cast<std::size_t>(kMaxNotes); };
    auto rests = [&](int total) {
        while (total > 0 && !full()) {
            const auto pos = static_cast<long long>(std::llround(written - start));
            const Value* pick = writtenRestAt(written, total);
            if (!pick)
                for (const Value& v : kRestValues)
                    if (v.units <= total && pos % v.units == 0) {
                        pick = &v;
                        break;
                    }
            if (!pick)
                for (const Value& v : kRestValues)
                    if (v.units <= total) {
                        pick = &v;
                        break;
                    }
            out.notes.push_back(restRecord(*pick));
            written += pick->units;
            total -= pick->units;
        }
        return total;
    };

    if (const int lead = restUnits(first - start); lead > 0) {
        if (std::abs(lead - (first - start)) > exact)
            ++out.fitted;
        rests(lead);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (full()) {
            out.overLimit = true;
            break;
        }
        const Group& g = groups[i];
        const bool last = i + 1 == groups.size();
        const double onset = units(g.onset);
        const double noteEnd = onset + units(g.length);
        const double nextOnset = last ? noteEnd : units(groups[i + 1].onset);
        double restStart = std::min(noteEnd, nextOnset);
        if (restStart - written >= kLongestNote) {
            restStart = written + kWhole;
            ++out.fitted;
        }
        // After the last note its silence up to the track's end, where the file tells one,
        // counts as the gap before a next note would.
        double spanEnd = nextOnset;
        if (last) {
            double silence = track.end ? std::max(0.0, units(*track.end) - noteEnd) : 0.0;
            if (silence > kClosingSilence + exact) {
                silence = kClosingSilence;
                ++out.fitted;
            }
            spanEnd = restStart + silence;
        }
        const double gap = spanEnd - restStart;
        const int r = restUnits(gap);
        const double target = spanEnd - r - written;
        const Value& v = nearestNoteValue(target);
        if (std::abs(v.units - target) > exact)
            ++out.fitted;
        out.notes.push_back(noteRecord(g, v, out.attrs.keysig));
        written += v.units;
        if (r > 0) {
            if (std::abs(r - gap) > exact)
                ++out.fitted;
            if (rests(r) > 0)
                out.overLimit = true;
        }
    }
    return out;
}

QString importSummary(const ScoreImport& s) {
    QStringList parts;
    if (s.repeatsExpanded)
        parts << QStringLiteral("くり返しを展開しました");
    if (s.octaveShift > 0)
        parts << QStringLiteral("%1オクターブ上げました").arg(s.octaveShift);
    else if (s.octaveShift < 0)
        parts << QStringLiteral("%1オクターブ下げました").arg(-s.octaveShift);
    if (s.folded > 0)
        parts << QStringLiteral("鍵盤の外の%1音をオクターブ移しました").arg(s.folded);
    if (s.fitted > 0)
        parts << QStringLiteral("%1個の長さを近い音符・休符に合わせました").arg(s.fitted);
    if (s.chordNotes > 0)
        parts << QStringLiteral("和音の%1音を省いて最高音にしました").arg(s.chordNotes);
    if (s.overLimit)
        parts << QStringLiteral("１０００音符で切りました");
    if (parts.isEmpty())
        return {};
    return parts.join(QStringLiteral("。")) + QStringLiteral("。");
}

MelodySource scoreToMelody(const Score& score, const ScoreFileAttributes& attrs, int program) {
    MelodySource src;
    src.title = attrs.title;
    src.ticksPerQuarter = 480;
    src.tempoBpm = 240000.0 / std::max(attrs.baseDuration, 1);
    const int sig = keysigIndex(attrs.keysig);
    if (sig > 0)
        src.keyFifths = sig <= 4 ? sig : -(sig - 4);
    else
        src.keyFifths = 0;
    MelodyTrack track;
    track.name = attrs.title;
    track.channel = 0;
    track.program = program;
    track.origin = 0;
    const long long whole = 4LL * src.ticksPerQuarter;
    long long tick = 0;
    for (int i = 1; i <= score.onpusu && Fumen::inRange(i); ++i) {
        const FumenData& r = score.fumen.at(i);
        int n = lengthNumber(r.longcode());
        if (n <= 0)
            n = 4; // as the model performance holds it
        double len = static_cast<double>(whole) / n;
        if (r.isDotted())
            len *= 1.5;
        const long long ticks = std::max(1LL, std::llround(len));
        const auto key = r.onpu().isEmpty() ? std::nullopt : keyIndexOfPitch(r.onpu().at(0));
        if (key) {
            MelodyNote note;
            note.onset = tick;
            note.length = ticks;
            note.pitch = kLowestKeyNote + *key;
            note.lyric = r.song().trimmed();
            note.writtenFlat = r.updown() == QLatin1String("2");
            track.notes.push_back(note);
        } else {
            // Rests go along as written: formats that write rests keep them as they are,
            // and the MIDI writer leaves them out.
            MelodyNote rest;
            rest.onset = tick;
            rest.length = ticks;
            track.notes.push_back(rest);
        }
        tick += ticks;
    }
    src.tracks.push_back(std::move(track));
    return src;
}

} // namespace kelvitan
