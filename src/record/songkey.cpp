/*
 * Feeds the UTF-8 title, a line feed and five characters per note into one SHA-256, in score
 * order.
 */
#include "songkey.h"

#include "score/fumendata.h"

#include <QCryptographicHash>

namespace kelvitan {

QByteArray songKey(const Score& score, const QString& title) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(title.toUtf8());
    hash.addData(QByteArrayView("\n"));
    // Notes start at index 1; a count of 0 leaves just the title hashed.
    const int last = std::min(score.onpusu, kMaxNotes);
    for (int i = 1; i <= last; ++i) {
        const FumenData& n = score.fumen.at(i);
        // Fixed-width fields, so no separator is needed between notes.
        hash.addData((n.onpu() + n.longcode() + n.futen() + n.updown()).toUtf8());
    }
    // 32 hex digits are the first 16 bytes of the digest.
    return hash.result().toHex().left(32);
}

} // namespace kelvitan
