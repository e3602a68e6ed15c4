#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kelvitan {

// Decodes the texts of one file (names, lyrics) together, so that one short syllable
// cannot pick a different codec from its neighbours: UTF-8 when every text is valid
// UTF-8, else code page 932 when every text is valid there, else each text on its own
// as code page 932, UTF-8 or Latin-1, the first that is valid. UTF-8 comes first because
// Japanese in UTF-8 is often also valid code page 932 ("こんにちは" reads as "縺薙ｓ縺ｫ
// 縺｡縺ｯ"), while code page 932 Japanese is almost never valid UTF-8.
std::vector<QString> decodeTexts(const std::vector<QByteArray>& texts);

bool isValidUtf8(const QByteArray& bytes);
bool isValidCp932(const QByteArray& bytes);

} // namespace kelvitan
