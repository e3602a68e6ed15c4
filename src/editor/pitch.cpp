/*
 * Holds the fixed tables behind the editor's lists and converts between written notes and key
 * characters by moving along the key table one semitone per position. pitchForItem starts at a
 * step's natural key and adds the shifts of the key signature and the accidental; onkaiindex
 * starts at the sounding key and takes them off again. Both depend on naturalPosition or the
 * signature data built from it. The remaining lookups turn stored codes into list item numbers, so
 * the order of each table is also the numbering of its list.
 */
#include "pitch.h"

#include "sound/keylayout.h"

#include <algorithm>

namespace kelvitan {

namespace {

// Built on the first call and kept for the whole run, so the tables below can use it while they
// are being built themselves.
const KeyTable& keytable() {
    static const KeyTable table = makeKeyTable();
    return table;
}

// Position 0 is outside the searched range, which leaves 0 free to mean "no key" in the functions
// below.
constexpr int kFirstKey = 1;
constexpr int kLastKey = kKeyCount - 1;

// Scale degrees (1 = C .. 7 = B) in the order the signatures add them.
constexpr std::array<int, 4> kSharpOrder = {4, 1, 5, 2}; // F C G D
constexpr std::array<int, 4> kFlatOrder = {7, 3, 6, 2};  // B E A D

// Each added degree is altered in all three octaves. For S2 the order gives 4, 11, 18, 1, 8, 15,
// and the sort makes that 1, 4, 8, 11, 15, 18. The keys stay in the order they were added, so
// items and keys must not be paired by index; both are only searched for membership.
KeySignature makeSignature(const QString& text, const QString& code, int semitones, int count) {
    KeySignature sig{text, code, semitones, {}, {}};
    const auto& order = semitones > 0 ? kSharpOrder : kFlatOrder;
    for (int i = 0; i < count; ++i)
        for (int octave = 0; octave < 3; ++octave) {
            const int item = order[static_cast<std::size_t>(i)] + 7 * octave;
            sig.items.push_back(item);
            sig.keys.push_back(
                keytable()[static_cast<std::size_t>(naturalPosition(item) + semitones)].keyChar);
        }
    std::sort(sig.items.begin(), sig.items.end());
    return sig;
}

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
bool contains(const std::vector<QString>& v, const QString& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// A flag that matches no entry moves the note by nothing.
int accidentalSemitones(const QString& code) {
    for (const auto& a : accidentals())
        if (!a.code.isEmpty() && a.code == code)
            return a.semitones;
    return 0;
}

} // namespace

const std::array<QString, kPitchItems>& pitchItemTexts() {
    static const std::array<QString, kPitchItems> texts = {
        QStringLiteral("休符"),         QStringLiteral("ド（低音部）"),
        QStringLiteral("レ（低音部）"), QStringLiteral("ミ（低音部）"),
        QStringLiteral("ﾌｧ（低音部）"), QStringLiteral("ソ（低音部）"),
        QStringLiteral("ラ（低音部）"), QStringLiteral("シ（低音部）"),
        QStringLiteral("ド（中音部）"), QStringLiteral("レ（中音部）"),
        QStringLiteral("ミ（中音部）"), QStringLiteral("ﾌｧ（中音部）"),
        QStringLiteral("ソ（中音部）"), QStringLiteral("ラ（中音部）"),
        QStringLiteral("シ（中音部）"), QStringLiteral("ド（高音部）"),
        QStringLiteral("レ（高音部）"), QStringLiteral("ミ（高音部）"),
        QStringLiteral("ﾌｧ（高音部）"), QStringLiteral("ソ（高音部）"),
        QStringLiteral("ラ（高音部）"), QStringLiteral("シ（高音部）"),
    };
    return texts;
}

// Item numbers come from the order here, and noteValueItemFor returns the first match. There is no
// dotted whole note, no dotted rest and no rest shorter than an eighth, so that function needs its
// fallbacks.
const std::array<NoteValue, kNoteValueItems>& noteValues() {
    static const std::array<NoteValue, kNoteValueItems> values = {{
        {QStringLiteral("全音符"), QStringLiteral("01"), QString(), false},
        {QStringLiteral("２分音符"), QStringLiteral("02"), QString(), false},
        {QStringLiteral("付点２分音符"), QStringLiteral("02"), QStringLiteral("1"), false},
        {QStringLiteral("４分音符"), QStringLiteral("04"), QString(), false},
        {QStringLiteral("付点４分音符"), QStringLiteral("04"), QStringLiteral("1"), false},
        {QStringLiteral("８分音符"), QStringLiteral("08"), QString(), false},
        {QStringLiteral("付点８分音符"), QStringLiteral("08"), QStringLiteral("1"), false},
        {QStringLiteral("16分音符"), QStringLiteral("16"), QString(), false},
        {QStringLiteral("付点16分音符"), QStringLiteral("16"), QStringLiteral("1"), false},
        {QStringLiteral("32分音符"), QStringLiteral("32"), QString(), false},
        {QStringLiteral("付点32分音符"), QStringLiteral("32"), QStringLiteral("1"), false},
        {QStringLiteral("全休符"), QStringLiteral("01"), QString(), true},
        {QStringLiteral("２分休符"), QStringLiteral("02"), QString(), true},
        {QStringLiteral("４分休符"), QStringLiteral("04"), QString(), true},
        {QStringLiteral("８分休符"), QStringLiteral("08"), QString(), true},
    }};
    return values;
}

const std::array<Accidental, kAccidentalItems>& accidentals() {
    static const std::array<Accidental, kAccidentalItems> list = {{
        {QStringLiteral("なし"), QString(), 0},
        {QStringLiteral("＃"), QStringLiteral("1"), +1},
        {QStringLiteral("♭"), QStringLiteral("2"), -1},
    }};
    return list;
}

// Entry 0 has no altered items or keys, so code that looks up an unknown signature can use it
// without a special case.
const std::array<KeySignature, kKeySignatureItems>& keySignatures() {
    static const std::array<KeySignature, kKeySignatureItems> list = {
        KeySignature{QStringLiteral("なし"), QString(), 0, {}, {}},
        makeSignature(QStringLiteral("＃"), QStringLiteral("S1"), +1, 1),
        makeSignature(QStringLiteral("＃＃"), QStringLiteral("S2"), +1, 2),
        makeSignature(QStringLiteral("＃＃＃"), QStringLiteral("S3"), +1, 3),
        makeSignature(QStringLiteral("＃＃＃＃"), QStringLiteral("S4"), +1, 4),
        makeSignature(QStringLiteral("♭"), QStringLiteral("F1"), -1, 1),
        makeSignature(QStringLiteral("♭♭"), QStringLiteral("F2"), -1, 2),
        makeSignature(QStringLiteral("♭♭♭"), QStringLiteral("F3"), -1, 3),
        makeSignature(QStringLiteral("♭♭♭♭"), QStringLiteral("F4"), -1, 4),
    };
    return list;
}

int keySignatureIndex(const QString& code) {
    const auto& list = keySignatures();
    for (int i = 1; i < kKeySignatureItems; ++i)
        if (list[static_cast<std::size_t>(i)].code == code)
            return i;
    return 0;
}

// The staff step is stored as text, so the item is turned into text once and compared as such.
int naturalPosition(int item) {
    if (item < kLowestStep || item > kHighestStep)
        return 0;
    const QString step = QString::number(item);
    for (int p = kFirstKey; p <= kLastKey; ++p)
        if (keytable()[static_cast<std::size_t>(p)].staffStep == step)
            return p;
    return 0;
}

QString pitchForItem(int item, const QString& keysig, const QString& accidental) {
    const int p = naturalPosition(item);
    if (p == 0)
        return QStringLiteral(" ");
    const auto& sig = keySignatures()[static_cast<std::size_t>(keySignatureIndex(keysig))];
    // The accidental is added to the signature's shift and does not replace it. Item 4 (F) under
    // S1 sits one key above its natural; flag "2" brings it back with +1 - 1 = 0, while flag "1"
    // takes it to +2.
    const int s = contains(sig.items, item) ? sig.semitones : 0;
    const int q = p + s + accidentalSemitones(accidental);
    // No key below the lowest C or above the highest B: an empty pitch, stored as a rest.
    if (q < kFirstKey || q > kLastKey)
        return QString();
    return keytable()[static_cast<std::size_t>(q)].keyChar;
}

int onkaiindex(const QString& pitch, const QString& accidental, const QString& keysig) {
    // The table and the signature's keys are both compared with this upper-case form, so a
    // lower-case letter finds the same key.
    const QString key = pitch.toUpper();
    int p = 0;
    for (int i = kFirstKey; i <= kLastKey && p == 0; ++i)
        if (keytable()[static_cast<std::size_t>(i)].keyChar == key)
            p = i;
    if (p == 0)
        return 0;
    const auto& sig = keySignatures()[static_cast<std::size_t>(keySignatureIndex(keysig))];
    // The shifts walk back from the sounding key to the natural note the list names.
    const int a = contains(sig.keys, key) ? -sig.semitones : 0;
    const int b = -accidentalSemitones(accidental);
    // With flag "2" on the highest key, position 36, the walk back would reach 37, beyond the
    // table; the clamp keeps it at 36 and the array access in range.
    const int q = std::clamp(p + a + b, kFirstKey, kLastKey);
    return keytable()[static_cast<std::size_t>(q)].staffStep.toInt();
}

int noteValueItemFor(const QString& longcode, const QString& futen, const QString& onpu) {
    const bool dotted = futen == QLatin1String("1");
    const bool rest = onpu == QLatin1String(" ");
    const auto& values = noteValues();
    // Only the length is checked here; the dot and the rest are matched later, each with its own
    // fallback.
    const bool known = std::any_of(values.begin(), values.end(),
                                   [&](const NoteValue& v) { return v.longcode == longcode; });
    const QString code = known ? longcode : QStringLiteral("04");
    auto find = [&](bool wantRest, bool wantDot) {
        for (int i = 0; i < kNoteValueItems; ++i) {
            const auto& v = values[static_cast<std::size_t>(i)];
            if (v.longcode == code && v.rest == wantRest && !v.futen.isEmpty() == wantDot)
                return i;
        }
        return -1;
    };
    // The dot is tried before the rest, so a dotted quarter rest shows as item 4, the dotted
    // quarter note. A dotted whole rest finds no dotted item and goes on to the whole rest, item
    // 11.
    int item = dotted ? find(false, true) : -1;
    // An unknown length reads as a quarter note, rest or not.
    if (item < 0 && rest && known)
        item = find(true, false);
    // Catches what is left, such as a 16th rest, which has no item of its own and shows as the
    // plain 16th note, item 7. The code is a listed length by now, so this search succeeds.
    if (item < 0)
        item = find(false, false);
    return item;
}

int accidentalItemFor(const QString& updown) {
    const auto& list = accidentals();
    for (int i = 1; i < kAccidentalItems; ++i)
        if (list[static_cast<std::size_t>(i)].code == updown)
            return i;
    return 0;
}

} // namespace kelvitan
