#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace kelvitan {

// "N行目：要素の入れ子が深すぎます（上限 … 段）。": the same words whether the scan before
// the reader or the reader itself finds the element.
QString musicXmlTooDeep(qint64 line);

// The XML of a score as the MusicXML readers walk it: every token goes through one place
// that bounds the depth, the first failure is the one kept, and texts and numbers are read
// without a copy where the caller does not keep them.
class MusicXmlCursor {
  public:
    // Read through a device, so that Qt decodes the document a block at a time rather than
    // holding all of it as UTF-16 beside the bytes.
    // (The buffer shares the bytes: no copy.)
    // With ORIGINAL, BYTES are its withoutLayout() document, and messages name the lines of
    // the original.
    explicit MusicXmlCursor(const QByteArray& bytes, const QByteArray* original = nullptr);
    MusicXmlCursor(const MusicXmlCursor&) = delete;
    MusicXmlCursor& operator=(const MusicXmlCursor&) = delete;

    qint64 line() const;
    // Keeps the first failure only: it is the one the user is told.
    void fail(const QString& what);
    bool failed() const { return xml_.hasError(); }
    // What went wrong, for the line in brackets of the message.
    QString errorText() const;

    bool is(QStringView name) const { return xml_.name() == name; }
    QStringView name() const { return xml_.name(); }
    QXmlStreamAttributes attributes() const { return xml_.attributes(); }

    // As QXmlStreamReader's readNextStartElement, skipCurrentElement and readElementText
    // (SkipChildElements), through next().
    bool nextStartElement();
    void skip();
    // The element's text, in a buffer kept from one call to the next (the view is good
    // until the next call): the short texts of every note cost no allocation.
    QStringView textView();
    QString text() { return textView().toString(); }
    // The number an element holds (0 for none), read without a copy of its text: most of a
    // score is numbers.
    double number();
    int integer();

    // Loops over the child elements of the current one; f is called on each start tag and
    // must consume the element (read its text, parse it, or skip it).
    template <typename F> void children(F&& f) {
        while (!xml_.hasError() && nextStartElement())
            f();
    }

  private:
    // Every token is read through here, so that no element is deeper than the bound: a
    // deeper one is refused at its start tag, before the reader holds any more levels.
    QXmlStreamReader::TokenType next();

    const QByteArray& bytes_;
    const QByteArray* original_;
    QBuffer input_;
    QXmlStreamReader xml_;
    int depth_ = 0;
    QString buffer_;
};

} // namespace kelvitan
