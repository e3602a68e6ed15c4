/*
 * Picks the track most likely to hold the tune and gives tracks their display labels. Tracks are
 * first filtered down to a list of indices, and that list goes to one of two choosers: the one for
 * score parts relies on names, clefs and part order, the one for MIDI on a track's own name and
 * then on measured note shapes. Both measure tracks through the same helper, which ignores rests.
 * Nothing is kept between calls except constant patterns and the family table.
 */
#include "melodychoice.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace kelvitan {

namespace {

// The Japanese words match anywhere in the name and case-sensitively, since \b is of no use in
// text written without spaces; the Latin pattern brings its own boundaries and case rule.
bool nameMatches(const QString& name, const QRegularExpression& latin,
                 std::initializer_list<const char16_t*> japanese) {
    if (name.contains(latin))
        return true;
    return std::any_of(japanese.begin(), japanese.end(),
                       [&](const char16_t* w) { return name.contains(QStringView(w)); });
}

// Latin words from their start only: "Bright Piano" is not the right hand.
bool namedLikeMelody(const QString& name) {
    static const QRegularExpression latin(QStringLiteral("\\b(melody|vocal|solo|right)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return nameMatches(name, latin, {u"メロディ", u"歌"});
}

// A part that a score names as its tune.
bool partNamedAsTune(const QString& name) {
    // Closed by \b at both ends, unlike the MIDI pattern, so "Leader" is not taken for "lead";
    // plurals must therefore be spelled out, as in "vocals?".
    static const QRegularExpression latin(
        QStringLiteral("\\b(melody|vocals?|voice|solo|lead|soprano|canto|cantus)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return nameMatches(name, latin, {u"メロディ", u"歌", u"ボーカル", u"ヴォーカル", u"ソプラノ"});
}

// The second or third of its kind ("Violin II", "Trumpet 2") leads nothing.
bool namedAsSecond(const QString& name) {
    static const QRegularExpression second(
        QStringLiteral("(\\b(ii|iii|iv|2|3|4)\\b|\\b(2nd|3rd|4th|second|third)\\b|第[2-4２-４])"),
        QRegularExpression::CaseInsensitiveOption);
    return name.contains(second);
}

// Instruments that carry the tune of an ensemble when they are its first of their kind.
bool namedAsLeadingInstrument(const QString& name) {
    // Open at the end, so "Violins" and "Flutes" match too. The dot in "fl\\." is required, which
    // keeps "Flugelhorn" out.
    static const QRegularExpression latin(
        QStringLiteral("\\b(violin|vln|flute|fl\\.|piccolo|oboe|trumpet|tpt|cornet|recorder|"
                       "clarinet|soprano sax)"),
        QRegularExpression::CaseInsensitiveOption);
    return !namedAsSecond(name) &&
           nameMatches(name, latin,
                       {u"バイオリン", u"ヴァイオリン", u"フルート", u"ピッコロ", u"オーボエ",
                        u"トランペット", u"コルネット", u"リコーダー", u"クラリネット"});
}

// Matches word beginnings, so "Bass Clarinet" counts as a bass although it also matches the
// leading instruments; choosePart tests for accompaniment first, and the bass reading wins.
bool namedAsBass(const QString& name) {
    static const QRegularExpression latin(
        QStringLiteral("\\b(bass|basso|tuba|cello|violoncello|contrabass|bassoon|timpani)"),
        QRegularExpression::CaseInsensitiveOption);
    return nameMatches(name, latin, {u"ベース", u"バス", u"チューバ", u"チェロ", u"ファゴット"});
}

// Programs that hold a tune: not the basses, pads, effects, percussion or sound effects.
bool melodicProgram(int program) {
    // A negative program means none is known, which must not rule a track out.
    if (program < 0)
        return true;
    return !(program >= 32 && program <= 39) && !(program >= 88 && program <= 103) && program < 112;
}

struct Shape {
    std::size_t notes = 0;
    bool single = false; // four notes in five start alone
    int median = -1;
    bool bass = false;
};

// Rests (negative pitch) are dropped first, so they affect neither the count nor the median. A
// track without pitched notes returns the defaults, with median -1.
Shape shapeOf(const MelodyTrack& t, int ticksPerQuarter) {
    Shape s;
    std::vector<const MelodyNote*> notes;
    std::vector<int> pitches;
    for (const MelodyNote& n : t.notes)
        if (n.pitch >= 0) {
            notes.push_back(&n);
            pitches.push_back(n.pitch);
        }
    s.notes = notes.size();
    if (s.notes == 0)
        return s;
    // The grouping below finds chords by comparing neighbours, so it needs the notes in onset
    // order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const MelodyNote* a, const MelodyNote* b) { return a->onset < b->onset; });
    // A note starts alone when nothing else of the track starts with it or still sounds:
    // a legato overlap of up to a 32nd is still one line, a chord or a held pad is not.
    const long long slack = std::max(1, ticksPerQuarter / 8);
    std::size_t alone = 0;
    long long soundingUntil = -1;
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t j = i + 1;
        while (j < notes.size() && notes[j]->onset == notes[i]->onset)
            ++j;
        // With 480 ticks a quarter the slack is 60: after a note ending at tick 500, one starting
        // at 440 still counts as alone, one at 439 does not.
        if (j == i + 1 && soundingUntil <= notes[i]->onset + slack)
            ++alone;
        // Keeps the latest end seen so far, so a long held note goes on blocking later ones even
        // after shorter notes have ended. The loop also moves i on to the next onset.
        for (; i < j; ++i)
            soundingUntil = std::max(soundingUntil, notes[i]->onset + notes[i]->length);
    }
    // Whole-number form of four fifths: 8 of 10 passes (40 >= 40), 7 of 10 does not (35 < 40).
    s.single = alone * 5 >= s.notes * 4;
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    // For an even count this is the upper of the two middle pitches: 60, 62, 64, 65 gives 64.
    s.median = pitches[pitches.size() / 2];
    s.bass = (t.program >= 32 && t.program <= 39) || s.median < 48;
    return s;
}

// Compares with every track of the source, drums included, not only the candidates. Two empty
// names count as shared.
bool nameShared(const MelodySource& source, std::size_t track) {
    const QString& name = source.tracks[track].name;
    for (std::size_t i = 0; i < source.tracks.size(); ++i)
        if (i != track && source.tracks[i].name == name)
            return true;
    return false;
}

int chooseMidiTrack(const MelodySource& source, const std::vector<int>& candidates) {
    std::vector<Shape> shapes;
    for (int i : candidates)
        shapes.push_back(shapeOf(source.tracks[std::size_t(i)], source.ticksPerQuarter));

    // A name tells only when it is the track's own.
    int named = -1;
    // mostSingle is gathered in the same pass but serves the next one, as the yardstick for a fair
    // share of notes. Its conditions must stay the same as that pass's filter.
    std::size_t namedN = 0, mostSingle = 0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto i = std::size_t(candidates[k]);
        const Shape& s = shapes[k];
        if (namedLikeMelody(source.tracks[i].name) && !nameShared(source, i) && s.notes > namedN) {
            named = candidates[k];
            namedN = s.notes;
        }
        if (s.single && !s.bass && melodicProgram(source.tracks[i].program))
            mostSingle = std::max(mostSingle, s.notes);
    }
    if (named >= 0)
        return named;

    // The tune lies above the other lines; a short fill or an ornament high up has too
    // few notes to be it.
    int best = -1;
    const Shape* bestShape = nullptr;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Shape& s = shapes[k];
        // A line needs at least a quarter of the notes of the fullest one: against 200 notes, 50
        // stay in and 49 are skipped.
        if (!s.single || s.bass ||
            !melodicProgram(source.tracks[std::size_t(candidates[k])].program) ||
            s.notes * 4 < mostSingle)
            continue;
        // Equal medians go to the track with more notes, and a full tie to the earlier track.
        if (!bestShape || s.median > bestShape->median ||
            (s.median == bestShape->median && s.notes > bestShape->notes)) {
            best = candidates[k];
            bestShape = &s;
        }
    }
    if (best >= 0)
        return best;

    // Reached when no track passed the filter, for example when all play chords. Each candidate
    // has a pitched note, so a non-empty list always yields a track here.
    int any = -1;
    std::size_t anyN = 0;
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (shapes[k].notes > anyN) {
            any = candidates[k];
            anyN = shapes[k].notes;
        }
    return any;
}

// The list must not be empty: both the lowest median and the final fallback read an element
// unchecked.
int choosePart(const MelodySource& source, const std::vector<int>& candidates) {
    auto name = [&](int i) {
        const MelodyTrack& t = source.tracks[std::size_t(i)];
        // The space keeps name and instrument separate words, so the \b patterns work on either.
        return t.name + u' ' + t.instrument;
    };
    // Runs before any accompaniment test, so a part named as the tune wins even in bass clef.
    for (int i : candidates)
        if (partNamedAsTune(name(i)))
            return i;

    std::vector<int> medians;
    for (int i : candidates)
        medians.push_back(shapeOf(source.tracks[std::size_t(i)], source.ticksPerQuarter).median);
    const int lowest = *std::min_element(medians.begin(), medians.end());
    const auto lowCount = std::count(medians.begin(), medians.end(), lowest);
    auto accompaniment = [&](std::size_t k) {
        const MelodyTrack& t = source.tracks[std::size_t(candidates[k])];
        // Only a single lowest part counts: medians 67, 55, 55 mark neither of the lower two. A
        // lone part is never its own accompaniment.
        const bool lowestLine = candidates.size() > 1 && medians[k] == lowest && lowCount == 1;
        return t.bassClef || lowestLine || namedAsBass(name(candidates[k])) ||
               (t.program >= 32 && t.program <= 39);
    };
    if (!accompaniment(0))
        return candidates[0];
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (!accompaniment(k) && namedAsLeadingInstrument(name(candidates[k])))
            return candidates[k];
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (!accompaniment(k))
            return candidates[k];
    // Every part looked like accompaniment, as with a solo cello, so the first is taken after all.
    return candidates[0];
}

} // namespace

std::vector<int> melodyCandidates(const MelodySource& source) {
    std::vector<int> out;
    for (std::size_t i = 0; i < source.tracks.size(); ++i) {
        const MelodyTrack& t = source.tracks[i];
        // Channels count from 0, so 9 is General MIDI's percussion channel 10.
        if (t.drums || t.channel == 9)
            continue;
        if (std::any_of(t.notes.begin(), t.notes.end(),
                        [](const MelodyNote& n) { return n.pitch >= 0; }))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

int chooseMelodyTrack(const MelodySource& source) {
    const std::vector<int> candidates = melodyCandidates(source);
    if (candidates.empty())
        return -1;
    return source.scoreParts ? choosePart(source, candidates) : chooseMidiTrack(source, candidates);
}

QString instrumentFamily(int program) {
    if (program < 0 || program > 127)
        return {};
    // The sixteen families of General MIDI, eight programs each.
    static const std::array<const char16_t*, 16> families = {
        u"ピアノ",       u"クロマチック打楽器", u"オルガン",   u"ギター",   u"ベース",
        u"ストリングス", u"アンサンブル",       u"ブラス",     u"リード",   u"パイプ",
        u"シンセリード", u"シンセパッド",       u"シンセ効果", u"民族楽器", u"打楽器",
        u"効果音"};
    // The range check above keeps the index within 0 to 15; program 40 gives 5, ストリングス.
    return QString::fromUtf16(families[static_cast<std::size_t>(program / 8)]);
}

QString trackLabel(const MelodySource& source, int track) {
    if (track < 0 || track >= static_cast<int>(source.tracks.size()))
        return {};
    const MelodyTrack& t = source.tracks[std::size_t(track)];
    if (source.scoreParts)
        return !t.name.isEmpty() ? t.name : t.instrument;
    if (!t.name.isEmpty() && !nameShared(source, std::size_t(track)))
        return t.name;
    // Without a channel there is nothing to tell the tracks apart by, so the shared or empty name
    // is returned as it is.
    if (t.channel < 0)
        return t.name;
    const QString family = t.drums ? QStringLiteral("ドラム") : instrumentFamily(t.program);
    // Channels are shown counting from 1: channel 0 with program 24 reads "チャンネル 1・ギター", and
    // without a known program just "チャンネル 1".
    return family.isEmpty() ? QStringLiteral("チャンネル %1").arg(t.channel + 1)
                            : QStringLiteral("チャンネル %1・%2").arg(t.channel + 1).arg(family);
}

} // namespace kelvitan
