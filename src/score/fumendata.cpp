/*
 * Keeps note records at fixed field widths and in a bounded store. The record's constructor and
 * setters cut or pad through fitField. Fumen::set raises used_, which reset and clearfumen rely on
 * to skip untouched records.
 */
#include "fumendata.h"

#include <algorithm>

namespace kelvitan {

// At width 2, "4" becomes "4 " and "016" becomes "01".
QString fitField(const QString& value, int width) {
    if (value.size() >= width)
        return value.left(width);
    return value + QString(width - value.size(), u' ');
}

FumenData::FumenData(const QString& onpu, const QString& longcode, const QString& futen,
                     const QString& updown, const QString& song) {
    setOnpu(onpu);
    setLongcode(longcode);
    setFuten(futen);
    setUpdown(updown);
    setSong(song);
}

// "16" gives 16 and "4 " gives 4; "1a" and a leading blank give 0.
int lengthNumber(const QString& longcode) {
    int n = 0;
    bool any = false;
    for (const QChar c : longcode) {
        if (c == u' ')
            break; // the padding of a one-digit code
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
        any = true;
    }
    return any ? n : 0;
}

int keysigIndex(QStringView code) {
    for (std::size_t i = 1; i < kKeysigCodes.size(); ++i) {
        if (code == kKeysigCodes[i])
            return static_cast<int>(i);
    }
    return 0;
}

const FumenData& Fumen::at(int i) const {
    // Static, so the returned reference stays valid after the call.
    static const FumenData empty;
    return inRange(i) ? records_[static_cast<std::size_t>(i)] : empty;
}

void Fumen::set(int i, const FumenData& record) {
    if (!inRange(i))
        return;
    records_[static_cast<std::size_t>(i)] = record;
    // One past the highest index written: set(5) makes it at least 6.
    used_ = std::max(used_, i + 1);
}

void Fumen::reset() {
    std::fill(records_.begin(), records_.begin() + used_, FumenData());
    used_ = 0;
}

// used_ is not lowered, since dots and accidentals remain for reset to clear.
void Fumen::clearfumen() {
    // Past used_ every record already is what clearing leaves.
    for (int i = 1; i <= std::min(kMaxNotes, used_ - 1); ++i) {
        auto& r = records_[static_cast<std::size_t>(i)];
        r.setOnpu(QStringLiteral(" "));
        r.setLongcode(QStringLiteral("01"));
        r.setSong(QString());
    }
}

} // namespace kelvitan
