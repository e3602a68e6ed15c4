/*
 * Reads note and metronome elements into plain values and works out lengths and pitches from them.
 * readNote only gathers what the element says; the caller then passes the result to typedLength,
 * soundingPitch and writtenFlat together with the tick base, transposition and key that the
 * element itself does not hold. A branch that reads a child must also consume it, or the loop over
 * the children loses its place.
 */
#include "interchange/musicxmlnotes.h"

#include "interchange/musicxmlcursor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvitan {

namespace {

int stepSemitone(QStringView step) {
    // Semitones above C, indexed from A: step C is index 2 and gives 0, step B is index 1 and
    // gives 11.
    static const int semis[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (step.size() != 1 || step[0] < u'A' || step[0] > u'G')
        return -1;
    return semis[step[0].unicode() - u'A'];
}

// The key implies a flat on this step: the first -fifths steps of B E A D G C F.
bool keyImpliesFlat(int fifths, QStringView step) {
    static const char16_t order[] = u"BEADGCF";
    // With fifths = -2 the loop tests B and E. With sharps or no signature -fifths is not
    // positive, so no step matches.
    for (int i = 0; i < -fifths && i < 7; ++i)
        if (step.size() == 1 && step[0] == QChar(order[i]))
            return true;
    return false;
}

// Length in quarter notes of a note type, 0 for one not known.
double typeQuarters(QStringView type) {
    static const std::pair<const char16_t*, double> types[] = {
        {u"maxima", 32},       {u"long", 16},         {u"breve", 8},        {u"whole", 4},
        {u"half", 2},          {u"quarter", 1},       {u"eighth", 0.5},     {u"16th", 0.25},
        {u"32nd", 0.125},      {u"64th", 0.0625},     {u"128th", 1.0 / 32}, {u"256th", 1.0 / 64},
        {u"512th", 1.0 / 128}, {u"1024th", 1.0 / 256}};
    for (const auto& [name, q] : types)
        if (type == QStringView(name))
            return q;
    return 0;
}

void readTie(MusicXmlCursor& in, RawNote& note) {
    // The attributes are held, so the view into them outlives the statement.
    const QXmlStreamAttributes attributes = in.attributes();
    const QStringView type = attributes.value(QLatin1String("type"));
    // Flags are added and not replaced, because a note may carry both a start and a stop, and the
    // tie and tied elements both end up here.
    note.tieStart = note.tieStart || type == u"start";
    note.tieStop = note.tieStop || type == u"stop";
}

void readLyric(MusicXmlCursor& in, RawNote& note) {
    Lyric lyric;
    lyric.verse = in.attributes().value(QLatin1String("number")).toString();
    if (lyric.verse.isEmpty())
        lyric.verse = QStringLiteral("1");
    QString joiner;
    bool any = false;
    bool continues = false; // the word goes on on the next note
    in.children([&] {
        if (in.is(u"syllabic")) {
            const QString kind = in.text().trimmed();
            // The last syllabic read decides, so with several syllables on one note it is the
            // final one that may get the hyphen.
            continues = kind == u"begin" || kind == u"middle";
        } else if (in.is(u"text")) {
            // Several texts on one note are joined by the elision's own characters, or by a space
            // when there are none.
            if (any)
                lyric.text += joiner.isEmpty() ? QStringLiteral(" ") : joiner;
            lyric.text += in.text();
            any = true;
            joiner.clear();
        } else if (in.is(u"elision")) {
            joiner = in.text();
        } else {
            in.skip();
        }
    });
    // As lyric sheets write it: "So-" "uth".
    if (continues && !lyric.text.isEmpty() && !lyric.text.endsWith(u'-'))
        lyric.text += u'-';
    // A lyric without a text element, such as one that only extends a syllable, adds nothing.
    if (any)
        note.lyrics.push_back(std::move(lyric));
}

} // namespace

// Expects a fresh NoteElement, as children that are absent leave its defaults in place.
void readNote(MusicXmlCursor& in, NoteElement& e) {
    // The shared string spares an allocation for the common voice "1".
    static const QString kFirstVoice = QStringLiteral("1");
    e.voice = kFirstVoice;
    in.children([&] {
        if (in.is(u"grace")) {
            e.grace = true;
            in.skip();
        } else if (in.is(u"cue")) {
            e.cue = true;
            in.skip();
        } else if (in.is(u"chord")) {
            e.chord = true;
            in.skip();
        } else if (in.is(u"pitch") || in.is(u"unpitched")) {
            // The name is tested before the children are read, since the cursor then moves on to
            // other elements.
            e.unpitched = e.unpitched || in.is(u"unpitched");
            e.pitched = true;
            in.children([&] {
                if (in.is(u"step") || in.is(u"display-step")) {
                    const QStringView v = in.textView().trimmed();
                    // The letter is copied because the view is good only until the next text is
                    // read.
                    e.step.assign(v.utf16(), std::size_t(v.size()));
                } else if (in.is(u"alter")) {
                    // Alterations between semitones are rounded, halves away from zero: 0.5
                    // becomes 1 and -0.5 becomes -1.
                    e.alter = int(std::lround(std::clamp(in.number(), -4.0, 4.0)));
                } else if (in.is(u"octave") || in.is(u"display-octave")) {
                    e.octave = in.integer();
                } else {
                    in.skip();
                }
            });
        } else if (in.is(u"rest")) {
            e.rest = true;
            e.measureRest = in.attributes().value(QLatin1String("measure")) == u"yes";
            in.skip();
        } else if (in.is(u"duration")) {
            e.durationSeen = true;
            e.duration = in.number();
        } else if (in.is(u"tie")) {
            readTie(in, e.note);
            in.skip();
        } else if (in.is(u"voice")) {
            const QStringView v = in.textView().trimmed();
            e.voice = v == u"1" ? kFirstVoice : v.toString();
        } else if (in.is(u"type")) {
            e.typeQuarters = typeQuarters(in.textView().trimmed());
        } else if (in.is(u"dot")) {
            ++e.dots;
            in.skip();
        } else if (in.is(u"time-modification")) {
            in.children([&] {
                if (in.is(u"actual-notes"))
                    e.actual = in.number();
                else if (in.is(u"normal-notes"))
                    e.normal = in.number();
                else
                    in.skip();
            });
        } else if (in.is(u"notations")) {
            in.children([&] {
                if (in.is(u"tied"))
                    readTie(in, e.note);
                // Consumes tied as well, as readTie looks at the attributes and does not move the
                // cursor.
                in.skip();
            });
        } else if (in.is(u"lyric")) {
            readLyric(in, e.note);
        } else {
            in.skip();
        }
    });
}

long long typedLength(const NoteElement& e, long long ticksPerQuarter) {
    if (e.typeQuarters <= 0)
        return 0;
    // No dot gives a factor of 1, one dot 1.5 and two dots 1.75.
    double q = e.typeQuarters * (2.0 - std::pow(0.5, std::min(e.dots, 8)));
    // A triplet eighth is 0.5 * 2 / 3 of a quarter, 160 ticks at 480 a quarter. Counts of zero or
    // out of range leave the length as it is, which also avoids a division by zero.
    if (e.actual > 0 && e.normal > 0 && e.actual <= 1000 && e.normal <= 1000)
        q = q * e.normal / e.actual;
    return std::llround(q * double(ticksPerQuarter));
}

int soundingPitch(const NoteElement& e, int transpose) {
    const int semi = stepSemitone(e.step);
    if (semi < 0 || e.octave < 0 || e.octave > 9)
        return -1;
    // Octave 4 starts at 60, so C4 written for an instrument sounding two semitones lower gives 60
    // - 2 = 58.
    int pitch = (e.octave + 1) * 12 + semi + e.alter + transpose;
    // Moving by whole octaves keeps the name of the note when transposition leaves the MIDI range.
    while (pitch < 0)
        pitch += 12;
    while (pitch > 127)
        pitch -= 12;
    return pitch;
}

bool writtenFlat(const NoteElement& e, int keyFifths) {
    // In F major (-1) a B flat gives false and an E flat gives true.
    return e.alter == -1 && !keyImpliesFlat(keyFifths, e.step);
}

double readMetronome(MusicXmlCursor& in) {
    double unit = 0;
    double perMinute = 0;
    bool unitSeen = false;
    in.children([&] {
        if (in.is(u"beat-unit") && !unitSeen) {
            // In an equation between two note types the second beat-unit is not taken. No number
            // follows there, so the product is 0 and the caller finds no tempo.
            unitSeen = true;
            unit = typeQuarters(in.text().trimmed());
        } else if (in.is(u"beat-unit-dot") && unitSeen && perMinute == 0) {
            // A dotted quarter at 60 gives 1.5 * 60 = 90 quarters a minute.
            unit *= 1.5;
            in.skip();
        } else if (in.is(u"per-minute")) {
            perMinute = in.number();
        } else {
            in.skip();
        }
    });
    return unit * perMinute;
}

} // namespace kelvitan
