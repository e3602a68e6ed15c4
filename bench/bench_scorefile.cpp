// Reading and writing a full score file: 1000 notes, each with a 200-character Japanese lyric.
#include "score/scorefile.h"

#include "timing.h"

#include <cstdio>
#include <vector>

using namespace kelvitan;

namespace {

constexpr int kRepetitions = 200;

Score fullScore() {
    const QString syllables = QStringLiteral("さくらさくらやよいのそらは見わたすかぎり①㈱髙～ｻｸﾗ");
    Score score;
    for (int i = 1; i <= kMaxNotes; ++i) {
        QString lyric;
        while (lyric.size() < 200)
            lyric += syllables;
        lyric.truncate(200);
        score.fumen.set(i, FumenData(QString(QChar(u'Q' + i % 8)), QStringLiteral("08"),
                                     i % 2 ? QStringLiteral("1") : QStringLiteral(" "),
                                     QStringLiteral(" "), lyric));
    }
    score.onpusu = kMaxNotes;
    return score;
}

template <typename F> void measure(const char* what, F&& run, int repetitions = kRepetitions) {
    const bench::Timing t = bench::timeRuns(run, repetitions);
    std::printf("%-6s median %.3f ms   p99 %.3f ms   (%d runs)\n", what, t.median, t.p99,
                repetitions);
}

} // namespace

int main() {
    const Score score = fullScore();
    const ScoreFileAttributes attrs{"S1", 3600, QStringLiteral("さくら")};
    const QByteArray bytes = writeScoreFile(score, attrs).bytes;
    std::printf("file of %d notes, %lld bytes\n", kMaxNotes, static_cast<long long>(bytes.size()));

    std::size_t sink = 0;
    measure("read", [&] { sink += readScoreFile(bytes).notes.size(); });
    measure("write", [&] { sink += std::size_t(writeScoreFile(score, attrs).bytes.size()); });

    // Refusing a save: lyrics of 60,000 characters, each with one character code page 932
    // lacks; the check is one pass over the text, so ten lyrics or a thousand differ only
    // by the length.
    for (const int lyrics : {10, kMaxNotes}) {
        Score bad;
        for (int i = 1; i <= lyrics; ++i) {
            QString lyric(60000, u'あ');
            lyric[30000] = i % 2 ? u'ǖ' : u'\u301C';
            bad.fumen.set(i, FumenData("E", "04", " ", " ", lyric));
        }
        bad.onpusu = lyrics;
        char label[32];
        std::snprintf(label, sizeof label, "refuse %d x 60000 characters", lyrics);
        std::printf("%s:\n", label);
        measure(
            "check", [&] { sink += std::size_t(writeScoreFile(bad, attrs).unencodable.size()); },
            5);
    }

    // The largest file the reader takes: 1000 lyrics of the characters it keeps, two bytes
    // each, about 131 MB.
    QByteArray largest = "kelvitan\r\n  3600\r\n";
    const QByteArray lyricLine =
        "E04  " + QByteArray(2 * (kMaxLineChars - 5), '\x82').replace("\x82\x82", "\x82\xa0") +
        "\r\n";
    for (int i = 0; i < kMaxNotes; ++i)
        largest += lyricLine;
    largest += "enddata\r\n";
    std::printf("largest score, %lld bytes:\n", static_cast<long long>(largest.size()));
    measure(
        "read", [&] { sink += readScoreFile(largest).notes.size(); }, 5);
    return sink == 0 ? 1 : 0;
}
