/*
 * Turns passages and trainer settings into short texts and back, and keeps them in an INI file
 * with one group per song. load and save both derive the group from the notes, so they meet only
 * when the notes are the same. Unusable text is not an error: the passage is dropped and trainer
 * fields fall back to defaults.
 */
#include "passagestore.h"

#include "score/fumendata.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QStringList>
#include <algorithm>

namespace kelvitan {

QString passageText(const std::optional<Passage>& p) {
    return p ? QStringLiteral("%1-%2").arg(p->first).arg(p->last) : QString();
}

std::optional<Passage> passageFromText(const QString& text) {
    const QStringList parts = text.split(u'-');
    // A negative number adds a dash, so "-5-20" gives three parts and is refused here.
    if (parts.size() != 2)
        return std::nullopt;
    bool okFirst = false;
    bool okLast = false;
    const Passage p{parts[0].toInt(&okFirst), parts[1].toInt(&okLast)};
    // A hand-edited file must not give a passage outside the score's array.
    if (!okFirst || !okLast || p.first < 1 || p.last < p.first || p.last > kMaxNotes)
        return std::nullopt;
    return p;
}

QString trainerText(const TrainerSettings& t) {
    return QStringLiteral("%1,%2,%3,%4").arg(t.start).arg(t.step).arg(t.goal).arg(t.needGood);
}

TrainerSettings trainerFromText(const QString& text) {
    TrainerSettings t;
    const QStringList parts = text.split(u',');
    int* const fields[] = {&t.start, &t.step, &t.goal};
    // A field that is not a number keeps its default: "80,,120" reads as start 80, step 5, goal
    // 120.
    for (qsizetype i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (ok)
            *fields[i] = v;
    }
    if (parts.size() > 3)
        t.needGood = parts[3].trimmed() != QLatin1String("0");
    return t.bounded();
}

// The digest only names the group. Changing the fields, their order or the separators changes
// every key, and entries already kept are no longer found.
QByteArray IniPassageStore::songKey(const Score& score) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    const int count = std::clamp(score.onpusu, 0, kMaxNotes);
    for (int k = 1; k <= count; ++k) {
        const FumenData& n = score.fumen.at(k);
        // Separators no field holds, so that fields cannot run into each other.
        for (const QString& field : {n.onpu(), n.longcode(), n.futen(), n.updown(), n.song()}) {
            h.addData(field.toUtf8());
            h.addData(QByteArrayView("\x1f", 1));
        }
        h.addData(QByteArrayView("\x1e", 1));
    }
    return h.result().toHex();
}

PassageMemory IniPassageStore::load(const Score& score, const QString&) const {
    PassageMemory m;
    if (path_.isEmpty())
        return m;
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(QString::fromLatin1(songKey(score)));
    m.passage = passageFromText(s.value(QStringLiteral("passage")).toString());
    m.trainer = trainerFromText(s.value(QStringLiteral("trainer")).toString());
    return m;
}

void IniPassageStore::save(const Score& score, const QString&, const PassageMemory& m) const {
    if (path_.isEmpty())
        return;
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(QString::fromLatin1(songKey(score)));
    // Removing the empty name inside a group deletes that whole group, and a later load then
    // yields the defaults.
    if (m.empty()) {
        s.remove(QString()); // nothing beyond the defaults to keep
        return;
    }
    // Without a passage this writes an empty text, replacing an earlier passage and reading back
    // as none.
    s.setValue(QStringLiteral("passage"), passageText(m.passage));
    s.setValue(QStringLiteral("trainer"), trainerText(m.trainer));
}

} // namespace kelvitan
