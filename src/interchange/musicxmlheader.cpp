/*
 * Collects the titles and the part list of a score into a ScoreHeader. The reader of the score
 * hands over each top-level element that is not music, and the element is consumed whole whether
 * or not it is used.
 */
#include "interchange/musicxmlheader.h"

#include "interchange/musicxmlcursor.h"

namespace kelvitan {

namespace {

void readScorePart(MusicXmlCursor& in, ScoreHeader& header) {
    // The entry is made even if the element turns out empty, and a repeated id goes on filling the
    // same one.
    PartInfo& info = header.parts[in.attributes().value(QLatin1String("id")).toString()];
    // Program and channel come from the first midi-instrument; further ones fall through to the
    // final skip.
    bool instrumentSeen = false;
    in.children([&] {
        if (in.is(u"part-name")) {
            info.name = in.text().trimmed();
        } else if (in.is(u"score-instrument") && info.instrument.isEmpty()) {
            in.children([&] {
                if (in.is(u"instrument-name"))
                    info.instrument = in.text().trimmed();
                else
                    in.skip();
            });
        } else if (in.is(u"midi-instrument") && !instrumentSeen) {
            instrumentSeen = true;
            in.children([&] {
                if (in.is(u"midi-channel")) {
                    const int c = in.integer();
                    // MusicXML counts channels from 1 and the field from 0: 10 becomes 9, and 0 or
                    // 17 becomes -1 for unknown.
                    info.channel = c >= 1 && c <= 16 ? c - 1 : -1;
                } else if (in.is(u"midi-program")) {
                    const int p = in.integer();
                    // Programs move down by one in the same way, so 128 becomes 127.
                    info.program = p >= 1 && p <= 128 ? p - 1 : -1;
                } else if (in.is(u"midi-unpitched")) {
                    info.unpitchedInstrument = true;
                    in.skip();
                } else {
                    in.skip();
                }
            });
        } else {
            in.skip();
        }
    });
}

} // namespace

QString ScoreHeader::title() const {
    return !workTitle.isEmpty()       ? workTitle
           : !movementTitle.isEmpty() ? movementTitle
                                      : creditTitle;
}

void readHeaderElement(MusicXmlCursor& in, ScoreHeader& header) {
    if (in.is(u"work")) {
        in.children([&] {
            if (in.is(u"work-title"))
                header.workTitle = in.text().trimmed();
            else
                in.skip();
        });
    } else if (in.is(u"movement-title")) {
        header.movementTitle = in.text().trimmed();
    } else if (in.is(u"credit")) {
        in.children([&] {
            if (in.is(u"credit-words") && header.creditTitle.isEmpty()) {
                const QString words = in.text().trimmed();
                // "Sonata\nfor piano" gives "Sonata". The text was trimmed first, so a leading
                // line break does not leave an empty first line.
                header.creditTitle = words.section(QLatin1Char('\n'), 0, 0).trimmed();
            } else {
                in.skip();
            }
        });
    } else if (in.is(u"part-list")) {
        in.children([&] {
            if (in.is(u"score-part"))
                readScorePart(in, header);
            else
                in.skip();
        });
    } else {
        in.skip();
    }
}

} // namespace kelvitan
