/*
 * Names a stored key character by comparing two lookups: onkaiindex gives the staff step it was
 * written on, keyIndexOfPitch gives the key that sounds, and the distance between them becomes the
 * sharps or flats.
 */
#include "notenames.h"

#include "pitch.h"
#include "sound/keylayout.h"

#include <array>

namespace kelvitan {

namespace {
const std::array<QString, 7> kDoremi = {
    QStringLiteral("ド"), QStringLiteral("レ"), QStringLiteral("ミ"), QStringLiteral("ファ"),
    QStringLiteral("ソ"), QStringLiteral("ラ"), QStringLiteral("シ")};
const std::array<QString, 7> kLetters = {
    QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"),
    QStringLiteral("G"), QStringLiteral("A"), QStringLiteral("B")};
constexpr int kFirstOctave = 4; // the lowest octave of the keyboard starts at C4
} // namespace

QString noteName(const QString& onpu, const QString& updown, const QString& keysig,
                 NoteNaming naming) {
    if (onpu.size() != 1)
        return {};
    const std::optional<int> key = keyIndexOfPitch(onpu.at(0));
    const int item = onkaiindex(onpu, updown, keysig);
    if (!key || item < kLowestStep || item > kHighestStep)
        return {};
    // Items count from 1, seven steps to an octave: item 14 gives step 6 and octave 4 + 13 / 7 =
    // 5, so B5.
    const int step = (item - 1) % 7;
    const int octave = kFirstOctave + (item - 1) / 7;
    // Semitones from the written natural to the key that sounds.
    const int shift = *key - (naturalPosition(item) - 1);
    // The shift has one sign, so at most one of the two loops runs; a shift of 2 writes two
    // sharps.
    QString sign;
    for (int i = 0; i < shift; ++i)
        sign += QStringLiteral("♯");
    for (int i = 0; i < -shift; ++i)
        sign += QStringLiteral("♭");
    if (naming == NoteNaming::Doremi)
        return kDoremi[static_cast<std::size_t>(step)] + sign;
    return kLetters[static_cast<std::size_t>(step)] + sign + QString::number(octave);
}

} // namespace kelvitan
