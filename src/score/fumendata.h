#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace kelvitan {

// A text of exactly `width` characters: shorter values are filled with blanks
// on the right, longer ones cut. Counts UTF-16 characters, not bytes.
QString fitField(const QString& value, int width);

constexpr int kOnpuWidth = 1;
constexpr int kLongWidth = 2;
constexpr int kFutenWidth = 1;
constexpr int kUpdownWidth = 1;

// One note of the score. The fixed-width fields can only ever hold their width.
// ("long" is a keyword in C++, so the length code is longcode.)
class FumenData {
  public:
    // The empty record: a whole rest.
    FumenData() = default;
    FumenData(const QString& onpu, const QString& longcode, const QString& futen,
              const QString& updown, const QString& song);

    const QString& onpu() const { return onpu_; }
    const QString& longcode() const { return long_; }
    const QString& futen() const { return futen_; }
    const QString& updown() const { return updown_; }
    const QString& song() const { return song_; }

    void setOnpu(const QString& v) { onpu_ = fitField(v, kOnpuWidth); }
    void setLongcode(const QString& v) { long_ = fitField(v, kLongWidth); }
    void setFuten(const QString& v) { futen_ = fitField(v, kFutenWidth); }
    void setUpdown(const QString& v) { updown_ = fitField(v, kUpdownWidth); }
    void setSong(const QString& v) { song_ = v; }

    bool isRest() const { return onpu_ == QLatin1String(" "); }
    bool isDotted() const { return futen_ == QLatin1String("1"); }

    friend bool operator==(const FumenData&, const FumenData&) = default;

  private:
    QString onpu_ = QStringLiteral(" ");
    QString long_ = QStringLiteral("01");
    QString futen_ = QStringLiteral(" ");
    QString updown_ = QStringLiteral(" ");
    QString song_;
};

// The number a length code spells, when it is made of decimal digits and is
// above 0; otherwise nothing, and callers treat the note as a quarter.
int lengthNumber(const QString& longcode);

// The codes of the key-signature list, by list index: none, one to four sharps, one to
// four flats.
inline constexpr std::array<QStringView, 9> kKeysigCodes = {u"",   u"S1", u"S2", u"S3", u"S4",
                                                            u"F1", u"F2", u"F3", u"F4"};

// The list index of a key-signature code, 0 for anything that is not one.
int keysigIndex(QStringView code);

constexpr int kFumenLast = 1024; // records 0 to 1024
constexpr int kMaxNotes = 1000;

// The 1025 records. Every access is checked: reading outside gives the empty
// record, writing outside does nothing, so no caller can leave the store.
class Fumen {
  public:
    static bool inRange(int i) { return i >= 0 && i <= kFumenLast; }
    const FumenData& at(int i) const;
    void set(int i, const FumenData& record);
    // Resets every record to the empty record.
    void reset();
    // Indexes 1 to 1000: pitch blank, length "01", lyric empty; dot flag and
    // accidental stay as they are.
    void clearfumen();

  private:
    std::array<FumenData, kFumenLast + 1> records_{};
    // Records from here on are all empty: reset and clearfumen stop there, so opening a
    // short score does not touch all 1025 records.
    int used_ = 0;
};

// The score as the window holds it; title, key signature and base duration live
// in their controls.
struct Score {
    Fumen fumen;
    int onpusu = 0;
    int fumenno = 1;
};

} // namespace kelvitan
