#include "fontwarmup.h"

#include "twips.h"

#include <QFontMetricsF>
#include <QString>

namespace kelvitan {

std::future<void> warmUpFonts() {
    return std::async(std::launch::async, [] {
        // Kana and kanji, so the fallbacks for Japanese text are found as well.
        const QFontMetricsF metrics(gothicFont(19.5));
        metrics.horizontalAdvance(QStringLiteral("曲名 Kelvitan 演奏開始"));
    });
}

} // namespace kelvitan
