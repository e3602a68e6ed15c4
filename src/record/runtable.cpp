/*
 * Turns practice runs into text for people: short labels for the way, passage and timing of a run,
 * and a whole list of runs as CSV. The CSV builder reuses the way and passage labels, adds the raw
 * figures and passes every cell through one quoting step. The functions keep no state and only
 * read the runs they are given.
 */
#include "runtable.h"

#include "practicestore.h"

#include <QStringList>

namespace kelvitan {

// The switch has no default, so a compiler can warn about a new enumerator. A value outside the
// enum gets the Waiting text.
QString wayName(PracticeWay way) {
    switch (way) {
    case PracticeWay::EveryKey:
        return QStringLiteral("１音引く毎に先へ進む");
    case PracticeWay::Timed:
        return QStringLiteral("テンポに合わせて弾く");
    case PracticeWay::Waiting:
        break;
    }
    return QStringLiteral("正解の音が鳴るまで進まない");
}

// A reversed range counts as the whole score too: first 5 with last 3 gives "全体".
QString passageText(const RunRecord& run) {
    if (run.passageFirst <= 0 || run.passageLast < run.passageFirst)
        return QStringLiteral("全体");
    return QString::number(run.passageFirst) + QStringLiteral("〜") +
           QString::number(run.passageLast);
}

QString timingText(const RunRecord& run) {
    if (!run.timing)
        return {};
    const RunTiming& t = *run.timing;
    return QStringLiteral("ぴったり %1、よい %2、おしい %3、逃した音 %4、余分な音 %5")
        .arg(t.perfect)
        .arg(t.good)
        .arg(t.close)
        .arg(t.missed)
        .arg(t.extra);
}

std::optional<double> perfectShare(const RunRecord& run) {
    if (!run.timing)
        return std::nullopt;
    const RunTiming& t = *run.timing;
    // Extra notes are left out because they match no note of the score. With 12 perfect, 3 good, 1
    // close and 0 missed the share is 12 of 16, or 75.
    const int notes = t.perfect + t.good + t.close + t.missed;
    if (notes <= 0)
        return std::nullopt;
    return 100.0 * t.perfect / notes;
}

namespace {
// Quotes a cell only if it holds a comma, quote or line break. Inner quotes are doubled before the
// outer ones are added: a"b becomes "a""b".
QString field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString number(const std::optional<int>& v) {
    return v ? QString::number(*v) : QString();
}
} // namespace

QByteArray runsCsv(const std::vector<StoredRun>& runs) {
    QStringList lines;
    lines << QStringLiteral("日時,練習の仕方,区間,テンポ,速さ(%),演奏した音符,正解,正解率(%),"
                            "ぴったり,よい,おしい,逃した音,余分な音,平均(ms),ばらつき(ms),"
                            "間違えた音符,逃した音符");
    // Each row must yield the header's 17 cells in the same order.
    for (const StoredRun& s : runs) {
        const RunRecord& r = s.run;
        QStringList f;
        f << r.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
          << wayName(r.way) << passageText(r) << QString::number(r.tempo)
          << QString::number(r.tempoPercent) << QString::number(r.played)
          << QString::number(r.right) << number(r.gradePercent());
        if (r.timing) {
            const RunTiming& t = *r.timing;
            f << QString::number(t.perfect) << QString::number(t.good) << QString::number(t.close)
              << QString::number(t.missed) << QString::number(t.extra)
              << QString::number(t.meanMs, 'f', 1) << QString::number(t.spreadMs, 'f', 1);
        } else {
            // Blank cells for the seven timing columns keep the note lists under their own
            // headings.
            for (int i = 0; i < 7; ++i)
                f << QString();
        }
        // Lists of two or more notes contain commas, so the quoting below is what keeps each in
        // one cell.
        f << noteListText(r.wrongNotes) << noteListText(r.missedNotes);
        for (QString& x : f)
            x = field(x);
        lines << f.join(u',');
    }
    // The byte-order mark lets spreadsheet programs read the Japanese as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace kelvitan
