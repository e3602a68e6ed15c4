#pragma once

#include <QChar>
#include <QString>
#include <array>
#include <optional>

namespace kelvitan {

constexpr int kKeyCount = 37;      // key indexes 0 to 36
constexpr int kSpaceKeyIndex = 36; // the C above the three octaves

struct PlayKey {
    int virtualKey;
    char pitch;    // upper-case pitch character, ' ' for the space bar
    int staffStep; // 1 to 21, 0 for the space bar
};

// Indexed by key index: one semitone per step, left to right along each row.
const std::array<PlayKey, kKeyCount>& keyLayout();

// The key index a virtual-key code plays, if any.
std::optional<int> keyIndexOfVirtualKey(int virtualKey);

// The key index a stored pitch code plays: digits and layout letters in either
// case. A blank and every other character play nothing.
std::optional<int> keyIndexOfPitch(QChar pitch);

// Upper- and lower-case pitch characters of a key (the same twice for digits
// and the space bar).
std::pair<QChar, QChar> pitchCharsOf(int keyIndex);

// The editor's key table: positions 0 to 36, position = key index + 1; position
// 0 holds two empty texts.
struct KeyTableEntry {
    QString keyChar;
    QString staffStep; // decimal text
};
using KeyTable = std::array<KeyTableEntry, kKeyCount>;
KeyTable makeKeyTable();

} // namespace kelvitan
