/*
 * Turns raw text bytes into strings by trial decoding, where a codec counts as valid if it reports
 * no error. decodeTexts goes over the list twice: first to find a codec that fits all texts, then
 * to decode with it, or text by text if neither fits.
 */
#include "textdecode.h"

#include "score/scorefile.h"

#include <QStringDecoder>

namespace kelvitan {

namespace {

// One decoder per codec for a whole file: opening an ICU converter costs more than
// decoding a syllable.
class Decoder {
  public:
    explicit Decoder(QStringConverter::Encoding e) : d_(e, QStringConverter::Flag::Stateless) {}
    explicit Decoder(const char* name) : d_(name, QStringConverter::Flag::Stateless) {}
    bool decode(const QByteArray& bytes, QString* out) {
        // The decoder is reused, so an error left by the previous text must be cleared first.
        d_.resetState();
        QString text = d_.decode(bytes);
        if (d_.hasError())
            return false;
        if (out)
            *out = std::move(text);
        return true;
    }

  private:
    QStringDecoder d_;
};

} // namespace

bool isValidUtf8(const QByteArray& bytes) {
    return Decoder(QStringConverter::Utf8).decode(bytes, nullptr);
}

bool isValidCp932(const QByteArray& bytes) {
    return Decoder(kScoreFileCodec).decode(bytes, nullptr);
}

std::vector<QString> decodeTexts(const std::vector<QByteArray>& texts) {
    Decoder utf8(QStringConverter::Utf8);
    Decoder cp932(kScoreFileCodec);
    bool allUtf8 = true;
    bool allCp932 = true;
    for (const QByteArray& t : texts) {
        allUtf8 = allUtf8 && utf8.decode(t, nullptr);
        allCp932 = allCp932 && cp932.decode(t, nullptr);
    }
    std::vector<QString> out(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QByteArray& t = texts[i];
        QString& s = out[i];
        if (allUtf8) {
            utf8.decode(t, &s);
        } else if (allCp932) {
            // A failed decode leaves s untouched, so the next codec starts from an empty string;
            // Latin-1 accepts any byte and ends the chain.
            cp932.decode(t, &s);
        } else if (!cp932.decode(t, &s) && !utf8.decode(t, &s)) {
            s = QString::fromLatin1(t);
        }
    }
    return out;
}

} // namespace kelvitan
