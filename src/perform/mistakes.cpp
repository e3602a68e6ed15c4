/*
 * Counts mistakes per note in an ordered map, which gives first() the lowest note and reviewLine()
 * its ascending order.
 */
#include "mistakes.h"

#include <QStringList>

namespace kelvitan {

void MistakeRecord::add(int note) {
    ++counts_[note];
}

int MistakeRecord::count(int note) const {
    const auto it = counts_.find(note);
    return it == counts_.end() ? 0 : it->second;
}

int MistakeRecord::first() const {
    return counts_.empty() ? 0 : counts_.begin()->first;
}

QString MistakeRecord::reviewLine() const {
    const QString head = QStringLiteral("間違えた音符: ");
    if (counts_.empty())
        return head + QStringLiteral("なし");
    QStringList items;
    for (const auto& [note, count] : counts_) {
        // Tested before a further note is added, so exactly kListed notes show without the
        // ellipsis.
        if (items.size() == kListed) {
            items << QStringLiteral("…");
            break;
        }
        QString item = QString::number(note);
        if (count > 1)
            item += QStringLiteral("（%1）").arg(count);
        items << item;
    }
    return head + items.join(QStringLiteral(", "));
}

} // namespace kelvitan
