#include "passagestore.h"

#include "score/fumendata.h"

#include <QCryptographicHash>
#include <QSettings>
#include <algorithm>

namespace kelvitan {

QByteArray PassageStore::songKey(const Score& score) {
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

PassageMemory PassageStore::load(const QByteArray& key) const {
    PassageMemory m;
    if (path_.isEmpty() || key.isEmpty())
        return m;
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(QString::fromLatin1(key));
    const int first = s.value(QStringLiteral("first"), 0).toInt();
    const int last = s.value(QStringLiteral("last"), 0).toInt();
    // A hand-edited file must not give a passage outside the score's array.
    if (first >= 1 && last >= first && last <= kMaxNotes)
        m.passage = Passage{first, last};
    TrainerSettings t;
    t.start = s.value(QStringLiteral("trainerStart"), t.start).toInt();
    t.step = s.value(QStringLiteral("trainerStep"), t.step).toInt();
    t.goal = s.value(QStringLiteral("trainerGoal"), t.goal).toInt();
    t.needGood = s.value(QStringLiteral("trainerNeedGood"), t.needGood).toBool();
    m.trainer = t.bounded();
    return m;
}

void PassageStore::save(const QByteArray& key, const PassageMemory& m) const {
    if (path_.isEmpty() || key.isEmpty())
        return;
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(QString::fromLatin1(key));
    if (!m.passage && m.trainer == TrainerSettings{}) {
        s.remove(QString()); // nothing beyond the defaults to keep
        return;
    }
    s.setValue(QStringLiteral("first"), m.passage ? m.passage->first : 0);
    s.setValue(QStringLiteral("last"), m.passage ? m.passage->last : 0);
    s.setValue(QStringLiteral("trainerStart"), m.trainer.start);
    s.setValue(QStringLiteral("trainerStep"), m.trainer.step);
    s.setValue(QStringLiteral("trainerGoal"), m.trainer.goal);
    s.setValue(QStringLiteral("trainerNeedGood"), m.trainer.needGood);
}

} // namespace kelvitan
