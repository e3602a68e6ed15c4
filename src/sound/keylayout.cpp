/*
 * Maps between virtual-key codes, pitch characters and key indexes through one fixed table. A
 * key's position in that table is its index, so reordering rows changes which semitone a key
 * plays. The lookups scan the table and return nothing for a key or character it lacks.
 */
#include "keylayout.h"

namespace kelvitan {

const std::array<PlayKey, kKeyCount>& keyLayout() {
    // Neighbours a semitone apart can share a staff step: '3' and '4' are both 2, while '5' alone
    // is 3. The space bar must stay last, since loops that leave it out stop at kSpaceKeyIndex.
    static const std::array<PlayKey, kKeyCount> layout{{
        {0x31, '1', 1},  {0x32, '2', 1},  {0x33, '3', 2},  {0x34, '4', 2},  {0x35, '5', 3},
        {0x36, '6', 4},  {0x37, '7', 4},  {0x38, '8', 5},  {0x39, '9', 5},  {0x30, '0', 6},
        {0x51, 'Q', 6},  {0x57, 'W', 7},  {0x45, 'E', 8},  {0x52, 'R', 8},  {0x54, 'T', 9},
        {0x59, 'Y', 9},  {0x55, 'U', 10}, {0x49, 'I', 11}, {0x4F, 'O', 11}, {0x50, 'P', 12},
        {0x41, 'A', 12}, {0x53, 'S', 13}, {0x44, 'D', 13}, {0x46, 'F', 14}, {0x47, 'G', 15},
        {0x48, 'H', 15}, {0x4A, 'J', 16}, {0x4B, 'K', 16}, {0x4C, 'L', 17}, {0x5A, 'Z', 18},
        {0x58, 'X', 18}, {0x43, 'C', 19}, {0x56, 'V', 19}, {0x42, 'B', 20}, {0x4E, 'N', 20},
        {0x4D, 'M', 21}, {0x20, ' ', 0},
    }};
    return layout;
}

std::optional<int> keyIndexOfVirtualKey(int virtualKey) {
    const auto& layout = keyLayout();
    for (int i = 0; i < kKeyCount; ++i)
        if (layout[i].virtualKey == virtualKey)
            return i;
    return std::nullopt;
}

std::optional<int> keyIndexOfPitch(QChar pitch) {
    // Tested before upper-casing, because a few characters beyond ASCII, such as the dotless i,
    // have an ASCII capital.
    if (pitch.unicode() > 0x7F)
        return std::nullopt;
    const char c = static_cast<char>(pitch.toUpper().unicode());
    if (c == ' ')
        return std::nullopt;
    const auto& layout = keyLayout();
    for (int i = 0; i < kSpaceKeyIndex; ++i)
        if (layout[i].pitch == c)
            return i;
    return std::nullopt;
}

std::pair<QChar, QChar> pitchCharsOf(int keyIndex) {
    if (keyIndex < 0 || keyIndex >= kKeyCount)
        return {QChar(), QChar()};
    const QChar upper = QChar::fromLatin1(keyLayout()[keyIndex].pitch);
    return {upper, upper.toLower()};
}

KeyTable makeKeyTable() {
    KeyTable table;
    const auto& layout = keyLayout();
    // Entry 0 stays empty, so 'Q' at index 10 lands at position 11 with "6". Including the space
    // bar would write past the end.
    for (int i = 0; i < kSpaceKeyIndex; ++i)
        table[i + 1] = {QString(QChar::fromLatin1(layout[i].pitch)),
                        QString::number(layout[i].staffStep)};
    return table;
}

} // namespace kelvitan
