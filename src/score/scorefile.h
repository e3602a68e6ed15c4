#pragma once

#include "score/fumendata.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

class QIODevice;

namespace kelvitan {

inline constexpr QStringView kWrongFormatMessage = u"ファイル形式が違います。";
inline constexpr QStringView kOverLimitMessage = u"音符数が１０００をこえました。";
inline constexpr QStringView kLinesCutMessage = u"６５５３６文字を超える行を切り詰めました。";

// Code page 932 in Microsoft's mapping (0x8160 is U+FF5E, NEC and IBM extensions).
inline constexpr char kScoreFileCodec[] = "windows-31j";
// The first line of every score file.
inline constexpr char kScoreFileHeader[] = "kelvitan";

inline constexpr int kDefaultBaseDuration = 3600;
inline constexpr int kMaxBaseDuration = 7200;

// A line longer than this many characters keeps only its start; the rest is skipped
// unread into memory, so a file of one huge line cannot exhaust it.
inline constexpr int kMaxLineChars = 65536;
// A title is kept as long as its line: behind key signature and four digits.
inline constexpr int kMaxTitleChars = kMaxLineChars - 6;
// A lyric likewise, behind pitch, length, dot and accidental.
inline constexpr int kMaxLyricChars = kMaxLineChars - 5;
// No score is larger: every line the program writes (1024 notes, header, score line and
// enddata) at its longest, two bytes a character, with its CR LF. A larger file is refused
// before it is read, and the reader never takes in more.
inline constexpr qint64 kMaxScoreFileBytes =
    qint64(kFumenLast + 3) * (2 * qint64(kMaxLineChars) + 2);

// Line 2 of a score file as read.
struct ScoreLine {
    QString keysig;      // "" or one of S1..S4, F1..F4
    int keysigIndex = 0; // entry of the key-signature list, 0..8
    int baseDuration = kDefaultBaseDuration;
    QString title;
};

struct ScoreFileRead {
    // false: the first line is not "kelvitan" (kWrongFormatMessage), the device failed
    // (readError) or held more than kMaxScoreFileBytes (tooLarge). Nothing of the result is
    // to be applied then.
    bool accepted = false;
    bool readError = false;
    bool tooLarge = false;
    // Absent when the file ended or reached "enddata" before line 2: the title, key
    // signature and base duration keep their previous values.
    std::optional<ScoreLine> scoreLine;
    // Notes 1..onpusu in order; an empty line gives the empty record.
    std::vector<FumenData> notes;
    // A 1001st note line was found and not stored (kOverLimitMessage).
    bool overLimit = false;
    // A line longer than kMaxLineChars characters kept only its start (kLinesCutMessage).
    bool linesCut = false;
    // Reading stopped at an "enddata" line: the offset of the byte after it, where the
    // accompaniment may follow.
    std::optional<qint64> afterEnddata;
};

// Reads and checks the whole file before anything of the score changes. Reading stops at
// "enddata", after the 1000th note, at the end of the input, or refuses the input once it
// runs past kMaxScoreFileBytes (or a smaller limit). Line ends are CR LF, LF
// or a lone CR.
ScoreFileRead readScoreFile(QIODevice& in, qint64 limit = kMaxScoreFileBytes);
ScoreFileRead readScoreFile(const QByteArray& bytes);

// Puts an accepted result into the score as the open command does: every record reset,
// the notes stored from index 1, onpusu set, fumenno back to 1. The score-wide attributes
// live in the window's controls and are the caller's to set from scoreLine.
void applyScoreFile(const ScoreFileRead& read, Score& score);

struct ScoreFileAttributes {
    QString keysig; // "" or a key-signature code
    int baseDuration = kDefaultBaseDuration;
    QString title;
};

struct ScoreFileWrite {
    bool ok = false;
    QByteArray bytes; // the whole file, empty when not ok
    // When not ok: every character that cannot be written, each once, in order of first
    // appearance (characters code page 932 lacks, and line breaks inside a field). Finding
    // them takes one pass over the text.
    QString unencodable;
};

// Notes 1 to onpusu are all written, also past 1000.
ScoreFileWrite writeScoreFile(const Score& score, const ScoreFileAttributes& attrs);

// Four characters per note 1..onpusu: pitch code, length code, dot flag.
QString clipboardText(const Score& score);

} // namespace kelvitan
