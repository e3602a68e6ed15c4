/*
 * Turns one melody track into a MusicXML document in two stages. The notes are first flattened
 * into a gapless run of events in ticks, beginning at tick 0 and holding at most one pitch at a
 * time. A writer object then converts ticks to divisions, cuts each event at the bar lines, cuts
 * those segments into note values and streams the elements out. The divisions, the key, the
 * accidentals of the current measure and the open-word flag are shared by its methods, so events
 * have to be written in time order.
 */
#include "interchange/musicxmlwriter.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <numeric>

namespace kelvitan {

namespace {

// One sounding note or rest of the written melody, in ticks; no two overlap.
struct Event {
    // Half-open range: the next event starts exactly at this one's end, and end is greater than
    // start because notes without length are dropped beforehand.
    long long start = 0;
    long long end = 0;
    // MIDI note number, or -1 for a rest. eventsOf stores sounding pitches as 12 to 127 only,
    // which keeps the written octave at 0 or above.
    int pitch = -1;
    QString lyric;
    bool writtenFlat = false;
};

// One written note value: quarters = num / den.
struct NoteValue {
    int num;
    int den;
    const char* type;
    bool dotted;
};
// Has to stay sorted from longest to shortest, because notePieces takes the first entry that fits.
constexpr NoteValue kValues[] = {
    {4, 1, "whole", false},  {3, 1, "half", true},     {2, 1, "half", false},
    {3, 2, "quarter", true}, {1, 1, "quarter", false}, {3, 4, "eighth", true},
    {1, 2, "eighth", false}, {3, 8, "16th", true},     {1, 4, "16th", false},
    {3, 16, "32nd", true},   {1, 8, "32nd", false},    {3, 32, "64th", true},
    {1, 16, "64th", false},  {1, 32, "128th", false},
};

struct Piece {
    long long units = 0;
    const NoteValue* value = nullptr; // none when no value fits (duration only)
};

// Splits a length into tied note values, longest first; a remainder that no value fits is
// written with its duration only.
std::vector<Piece> notePieces(long long units, long long divisions) {
    // Greedy: with 16 divisions, 20 units become a quarter (16) and a 16th (4). With 48 divisions,
    // a triplet eighth of 16 units becomes a 16th (12), a 64th (3) and 1 unit without a value. The
    // pieces add up to the given length in every case.
    std::vector<Piece> pieces;
    while (units > 0) {
        const NoteValue* fit = nullptr;
        long long fitUnits = 0;
        for (const NoteValue& v : kValues) {
            // A value that is not a whole number of units is passed over, not rounded, as rounding
            // would shift what follows. With 16 divisions the dotted 64th would be 1.5 units.
            if ((divisions * v.num) % v.den != 0)
                continue;
            const long long u = divisions * v.num / v.den;
            if (u <= units) {
                fit = &v;
                fitUnits = u;
                break;
            }
        }
        // Nothing would shrink the remainder any further, so the loop has to end here.
        if (!fit) {
            pieces.push_back({units, nullptr});
            break;
        }
        pieces.push_back({fitUnits, fit});
        units -= fitUnits;
    }
    return pieces;
}

struct Spelling {
    int step = 0; // 0..6 for C..B
    int alter = 0;
    int octave = 4;
};

constexpr char kStepNames[] = "CDEFGAB";

// Alteration the key signature gives a step: sharps on F C G D A E B, flats on B E A D G C F.
int keyAlter(int fifths, int step) {
    // Both tables hold steps (0 for C to 6 for B) in the order in which a signature adds them.
    // With fifths = 2 the first two sharps apply, F and C; with fifths = -3 the first three flats,
    // B, E and A. Only one of the two tests can hold for a given sign of fifths.
    static const int sharpOrder[] = {3, 0, 4, 1, 5, 2, 6};
    static const int flatOrder[] = {6, 2, 5, 1, 4, 0, 3};
    for (int i = 0; i < 7; ++i) {
        if (i < fifths && sharpOrder[i] == step)
            return 1;
        if (i < -fifths && flatOrder[i] == step)
            return -1;
    }
    return 0;
}

// Picks the written name of a MIDI pitch, which must not be negative, since the remainder indexes
// a table. Pitch 61 is in octave 61 / 12 - 1 = 4 and has no natural step: it becomes D flat when
// writtenFlat is set or the key flattens D (four flats or more), and C sharp otherwise.
Spelling spell(int pitch, bool writtenFlat, int fifths) {
    static const int naturalStep[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    const int pc = pitch % 12;
    const int octave = pitch / 12 - 1;
    if (naturalStep[pc] >= 0) {
        if (writtenFlat && pc == 4)
            return {3, -1, octave}; // F flat
        // The octave number changes at C, so a B written as C flat belongs to the next octave:
        // pitch 59 is B3, or C flat 4.
        if (writtenFlat && pc == 11)
            return {0, -1, octave + 1}; // C flat
        return {naturalStep[pc], 0, octave};
    }
    // Black keys have pc 1 to 10, so the neighbours at pc + 1 and pc - 1 are inside the table and
    // are both white keys.
    const int upper = naturalStep[pc + 1];
    if (writtenFlat || keyAlter(fifths, upper) == -1)
        return {upper, -1, octave};
    return {naturalStep[pc - 1], 1, octave};
}

// Characters XML 1.0 cannot carry are left out rather than making the file unreadable.
QString xmlSafe(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A valid surrogate pair is one character beyond the 16-bit range and is copied whole,
        // with the index moved past its second half. Halves without a partner fall to the next
        // branch and are dropped.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            out += s[++i];
        } else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            continue;
        } else if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') {
            out += c;
        }
    }
    return out;
}

QString decimal(double v) {
    // Three decimals are always printed, so stripping zeros stops at the point at the latest: 120
    // gives "120.000", then "120." and "120", while 92.5 stays "92.5".
    QString s = QString::number(v, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// Reduces the track to a single line of events. A null track, or one without usable notes, gives
// an empty list, which the writer turns into one measure of rest.
std::vector<Event> eventsOf(const MelodyTrack* track) {
    std::vector<MelodyNote> notes;
    if (track)
        for (const MelodyNote& n : track->notes)
            if (n.length > 0 && n.onset >= 0)
                notes.push_back(n);
    // Stable, so notes with the same onset keep the track's order; that order decides whose words
    // a chord takes.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const MelodyNote& a, const MelodyNote& b) { return a.onset < b.onset; });

    std::vector<Event> events;
    long long cursor = 0;
    for (std::size_t i = 0; i < notes.size();) {
        // A chord: its top note, with the first words found on it.
        std::size_t top = i;
        QString lyric;
        std::size_t j = i;
        // Afterwards j is the first note with a later onset, or the size of the list. A rest (-1)
        // in the group loses to any sounding pitch, and of equal pitches the first one stays.
        for (; j < notes.size() && notes[j].onset == notes[i].onset; ++j) {
            if (notes[j].pitch > notes[top].pitch)
                top = j;
            if (lyric.isEmpty())
                lyric = notes[j].lyric;
        }
        const MelodyNote& n = notes[top];
        long long end = n.onset + n.length;
        // Cuts the note where the next group starts and does not resume it later: a note from 0 to
        // 1920 followed by one at 480 ends at 480. That onset is strictly later, so the event
        // keeps a positive length.
        if (j < notes.size())
            end = std::min(end, notes[j].onset);
        // Fills the gap with a rest, including one before the first note. Measures are opened only
        // as events reach them, so a hole here could skip a measure.
        if (n.onset > cursor)
            events.push_back({cursor, n.onset, -1, QString(), false});
        // MusicXML octaves begin at 0: the lowest octave of MIDI is written one higher.
        int pitch = n.pitch >= 0 ? std::min(n.pitch, 127) : -1;
        if (pitch >= 0 && pitch < 12)
            pitch += 12;
        events.push_back({n.onset, end, pitch, pitch >= 0 ? lyric : QString(), n.writtenFlat});
        cursor = end;
        i = j;
    }
    return events;
}

class Writer {
  public:
    // Holds the source by reference, so the source must outlive the writer. An index past the last
    // track leaves track_ null.
    Writer(const MelodySource& source, std::size_t trackIndex)
        : source_(source),
          track_(trackIndex < source.tracks.size() ? &source.tracks[trackIndex] : nullptr),
          xml_(&bytes_) {
        xml_.setAutoFormatting(true);
        xml_.setAutoFormattingIndent(2);
        // A signature has at most seven sharps or flats; a missing key counts as C major.
        fifths_ = std::clamp(source.keyFifths.value_or(0), -7, 7);
    }

    // Meant to be called once per object, because the output buffer and the stream's state are not
    // reset.
    QByteArray run() {
        const long long tpq = source_.ticksPerQuarter > 0 ? source_.ticksPerQuarter : 480;
        const std::vector<Event> events = eventsOf(track_);

        // Divisions: every time a whole number, and (where that costs nothing in size)
        // every value down to the 64th too.
        long long g = tpq;
        // g ends up as the largest tick step that divides the quarter and every event boundary.
        // With 480 ticks per quarter and all times multiples of 240, g is 240 and two divisions
        // per quarter are enough.
        for (const Event& e : events)
            g = std::gcd(g, std::gcd(e.start, e.end));
        divisions_ = tpq / g;
        // A multiple of 16 makes the 64th a whole number of units: 2 becomes 16, 3 becomes 48.
        // Past the limit of 2^24 the smaller exact number is kept.
        const long long wide = std::lcm(divisions_, 16LL);
        if (wide <= (1LL << 24))
            divisions_ = wide;
        // Exact for event boundaries, since g divides each of them and the second factor is whole.
        // With g = 240 and divisions widened from 2 to 16, tick 240 becomes 1 * 8 = 8 units.
        const auto units = [&](long long ticks) { return ticks / g * (divisions_ / (tpq / g)); };
        bar_ = 4 * divisions_;

        writeHeader();
        xml_.writeStartElement(QStringLiteral("part"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));

        // -1 means no measure is open yet, and it still does after the loop if there were no
        // events.
        long long measure = -1;
        long long cursor = 0; // units written so far
        for (const Event& e : events) {
            long long s = units(e.start);
            const long long end = units(e.end);
            // One pass per measure the event touches. With bars of 64 units, an event from 60 to
            // 70 is written as 60 to 64 in measure 0 and 64 to 70 in measure 1.
            while (s < end) {
                if (s / bar_ != measure) {
                    if (measure >= 0)
                        xml_.writeEndElement();
                    measure = s / bar_;
                    startMeasure(measure);
                }
                const long long segEnd = std::min(end, (measure + 1) * bar_);
                writeSegment(e, s, segEnd, s == units(e.start), segEnd == end);
                s = segEnd;
                cursor = s;
            }
        }
        // The empty measure still goes through startMeasure, so key, divisions and tempo are
        // written even when there are no notes.
        if (measure < 0) {
            startMeasure(0);
            writeRest(bar_, nullptr, true, false, false);
        } else if (cursor % bar_ != 0) {
            // The rest of the last measure, without a rest the melody does not have.
            xml_.writeStartElement(QStringLiteral("forward"));
            // With bars of 64 units and the last event ending at 80, the forward covers 64 - 16 =
            // 48 units.
            xml_.writeTextElement(QStringLiteral("duration"),
                                  QString::number(bar_ - cursor % bar_));
            xml_.writeEndElement();
        }
        xml_.writeEndElement(); // measure
        xml_.writeEndElement(); // part
        xml_.writeEndElement(); // score-partwise
        xml_.writeEndDocument();
        return bytes_;
    }

  private:
    // Leaves score-partwise open for the part that follows; run() closes it. The id P1 has to
    // match that of the part element, and P1-I1 ties the MIDI settings to the instrument.
    void writeHeader() {
        xml_.writeStartDocument(QStringLiteral("1.0"), false);
        xml_.writeDTD(QStringLiteral(
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">"));
        xml_.writeStartElement(QStringLiteral("score-partwise"));
        xml_.writeAttribute(QStringLiteral("version"), QStringLiteral("4.0"));
        const QString title = xmlSafe(source_.title);
        if (!title.isEmpty()) {
            xml_.writeStartElement(QStringLiteral("work"));
            xml_.writeTextElement(QStringLiteral("work-title"), title);
            xml_.writeEndElement();
        }
        xml_.writeStartElement(QStringLiteral("identification"));
        xml_.writeStartElement(QStringLiteral("encoding"));
        xml_.writeTextElement(QStringLiteral("software"), QStringLiteral("Kelvitan"));
        xml_.writeEndElement();
        xml_.writeEndElement();

        QString name = track_ ? xmlSafe(track_->name) : QString();
        if (name.trimmed().isEmpty())
            name = QStringLiteral("メロディ");
        xml_.writeStartElement(QStringLiteral("part-list"));
        xml_.writeStartElement(QStringLiteral("score-part"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));
        xml_.writeTextElement(QStringLiteral("part-name"), name);
        xml_.writeStartElement(QStringLiteral("score-instrument"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1-I1"));
        xml_.writeTextElement(QStringLiteral("instrument-name"), name);
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("midi-instrument"));
        xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("P1-I1"));
        xml_.writeTextElement(QStringLiteral("midi-channel"), QStringLiteral("1"));
        // MusicXML counts programs from 1, MIDI from 0, so program 0 is written as 1. A value
        // outside 0 to 127 is left out.
        if (track_ && track_->program >= 0 && track_->program <= 127)
            xml_.writeTextElement(QStringLiteral("midi-program"),
                                  QString::number(track_->program + 1));
        xml_.writeEndElement();
        xml_.writeEndElement(); // score-part
        xml_.writeEndElement(); // part-list
    }

    void startMeasure(long long index) {
        xml_.writeStartElement(QStringLiteral("measure"));
        xml_.writeAttribute(QStringLiteral("number"), QString::number(index + 1));
        // An accidental holds only up to the bar line, so each measure starts again from the key
        // signature alone.
        accidentals_.clear();
        if (index != 0)
            return;
        // Written in the first measure only, as these settings stay in force until changed. The
        // 4/4 here has to agree with bar_, which is four quarters long.
        xml_.writeStartElement(QStringLiteral("attributes"));
        xml_.writeTextElement(QStringLiteral("divisions"), QString::number(divisions_));
        xml_.writeStartElement(QStringLiteral("key"));
        xml_.writeTextElement(QStringLiteral("fifths"), QString::number(fifths_));
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("time"));
        xml_.writeTextElement(QStringLiteral("beats"), QStringLiteral("4"));
        xml_.writeTextElement(QStringLiteral("beat-type"), QStringLiteral("4"));
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("clef"));
        xml_.writeTextElement(QStringLiteral("sign"), QStringLiteral("G"));
        xml_.writeTextElement(QStringLiteral("line"), QStringLiteral("2"));
        xml_.writeEndElement();
        xml_.writeEndElement(); // attributes

        if (source_.tempoBpm && *source_.tempoBpm > 0) {
            const QString bpm = decimal(*source_.tempoBpm);
            xml_.writeStartElement(QStringLiteral("direction"));
            xml_.writeAttribute(QStringLiteral("placement"), QStringLiteral("above"));
            xml_.writeStartElement(QStringLiteral("direction-type"));
            xml_.writeStartElement(QStringLiteral("metronome"));
            xml_.writeTextElement(QStringLiteral("beat-unit"), QStringLiteral("quarter"));
            xml_.writeTextElement(QStringLiteral("per-minute"), bpm);
            xml_.writeEndElement();
            xml_.writeEndElement();
            xml_.writeEmptyElement(QStringLiteral("sound"));
            xml_.writeAttribute(QStringLiteral("tempo"), bpm);
            xml_.writeEndElement(); // direction
        }
    }

    // The part of one note or rest that lies in one measure. The pieces of one event are
    // tied, rests too (a tie on a rest is silent, and lets a reader rejoin a rest that a
    // bar line split).
    void writeSegment(const Event& e, long long start, long long end, bool firstSegment,
                      bool lastSegment) {
        std::vector<Piece> pieces;
        // A rest that fills exactly one measure is written as a measure rest without a note type,
        // instead of as a tied chain of values.
        const bool measureRest = e.pitch < 0 && start % bar_ == 0 && end - start == bar_;
        if (measureRest)
            pieces.push_back({bar_, nullptr});
        else
            pieces = notePieces(end - start, divisions_);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Only the very first piece of an event lacks a stop and only the very last lacks a
            // start, counted over all its segments. Three pieces get start, stop and start, then
            // stop.
            const bool tieStop = !(firstSegment && i == 0);
            const bool tieStart = !(lastSegment && i + 1 == pieces.size());
            if (e.pitch < 0)
                writeRest(pieces[i].units, pieces[i].value, measureRest, tieStop, tieStart);
            else
                writeNote(e, pieces[i], tieStop, tieStart);
        }
    }

    // Serves both the sounding "tie" and the printed "tied" elements, which take the same
    // attributes.
    void writeTies(const QString& element, bool stop, bool start) {
        if (stop) {
            xml_.writeEmptyElement(element);
            xml_.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
        }
        if (start) {
            xml_.writeEmptyElement(element);
            xml_.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
        }
    }

    void writeRest(long long units, const NoteValue* value, bool wholeMeasure, bool tieStop,
                   bool tieStart) {
        xml_.writeStartElement(QStringLiteral("note"));
        // An attribute attaches to the element written last, so the measure attribute must follow
        // before anything else is written.
        xml_.writeEmptyElement(QStringLiteral("rest"));
        if (wholeMeasure)
            xml_.writeAttribute(QStringLiteral("measure"), QStringLiteral("yes"));
        xml_.writeTextElement(QStringLiteral("duration"), QString::number(units));
        writeTies(QStringLiteral("tie"), tieStop, tieStart);
        xml_.writeTextElement(QStringLiteral("voice"), QStringLiteral("1"));
        if (value) {
            xml_.writeTextElement(QStringLiteral("type"), QLatin1String(value->type));
            if (value->dotted)
                xml_.writeEmptyElement(QStringLiteral("dot"));
        }
        xml_.writeEndElement();
    }

    // The child elements follow the order the MusicXML schema demands: pitch, duration, tie,
    // voice, type, dot, accidental, notations, lyric. Moving one of them makes the document
    // invalid.
    void writeNote(const Event& e, const Piece& piece, bool tieStop, bool tieStart) {
        const Spelling sp = spell(e.pitch, e.writtenFlat, fifths_);
        xml_.writeStartElement(QStringLiteral("note"));
        xml_.writeStartElement(QStringLiteral("pitch"));
        xml_.writeTextElement(QStringLiteral("step"), QString(QLatin1Char(kStepNames[sp.step])));
        if (sp.alter != 0)
            xml_.writeTextElement(QStringLiteral("alter"), QString::number(sp.alter));
        xml_.writeTextElement(QStringLiteral("octave"), QString::number(sp.octave));
        xml_.writeEndElement();
        xml_.writeTextElement(QStringLiteral("duration"), QString::number(piece.units));
        writeTies(QStringLiteral("tie"), tieStop, tieStart);
        xml_.writeTextElement(QStringLiteral("voice"), QStringLiteral("1"));
        if (piece.value) {
            xml_.writeTextElement(QStringLiteral("type"), QLatin1String(piece.value->type));
            if (piece.value->dotted)
                xml_.writeEmptyElement(QStringLiteral("dot"));
        }
        // A tied continuation carries the accidental of its first note and sets none.
        if (!tieStop) {
            // The octave is 0 to 9, so multiplying the step by 16 gives each step and octave its
            // own key; an accidental on F4 does not affect F5.
            const int key = sp.step * 16 + sp.octave;
            const auto seen = accidentals_.find(key);
            // In C major the first F sharp of a measure gets a sharp, a second one none, and an F
            // natural after it a natural. A tied continuation leaves no entry, so a fresh F sharp
            // after one carried over the bar line is marked again.
            const int implied =
                seen != accidentals_.end() ? seen->second : keyAlter(fifths_, sp.step);
            if (sp.alter != implied) {
                xml_.writeTextElement(QStringLiteral("accidental"),
                                      sp.alter > 0   ? QStringLiteral("sharp")
                                      : sp.alter < 0 ? QStringLiteral("flat")
                                                     : QStringLiteral("natural"));
                accidentals_[key] = sp.alter;
            }
        }
        if (tieStop || tieStart) {
            xml_.writeStartElement(QStringLiteral("notations"));
            writeTies(QStringLiteral("tied"), tieStop, tieStart);
            xml_.writeEndElement();
        }
        QString lyric = xmlSafe(e.lyric);
        // Words belong to the first piece only. A note without words leaves wordOpen_ as it is, so
        // a word may stretch over notes sung on one syllable.
        if (!tieStop && !lyric.isEmpty()) {
            // A syllable ending in "-" goes on on the next one: the word stays one word. A
            // text of dashes ("-", "a--") is sung as it stands.
            const bool continues =
                lyric.size() > 1 && lyric.endsWith(u'-') && !lyric.endsWith(QStringLiteral("--"));
            if (continues)
                lyric.chop(1);
            // The state before this syllable decides its role: "a-", "b-", "c" become begin,
            // middle and end, and a "d" after them is single.
            const QString syllabic =
                continues   ? (wordOpen_ ? QStringLiteral("middle") : QStringLiteral("begin"))
                : wordOpen_ ? QStringLiteral("end")
                            : QStringLiteral("single");
            wordOpen_ = continues;
            xml_.writeStartElement(QStringLiteral("lyric"));
            xml_.writeAttribute(QStringLiteral("number"), QStringLiteral("1"));
            xml_.writeTextElement(QStringLiteral("syllabic"), syllabic);
            xml_.writeTextElement(QStringLiteral("text"), lyric);
            xml_.writeEndElement();
        }
        xml_.writeEndElement(); // note
    }

    const MelodySource& source_;
    const MelodyTrack* track_;
    QByteArray bytes_;
    // Writes into bytes_, so it has to stay declared after it: members are built in that order and
    // destroyed in reverse.
    QXmlStreamWriter xml_;
    int fifths_ = 0;
    long long divisions_ = 1;
    long long bar_ = 4;
    std::map<int, int> accidentals_; // step and octave -> alteration so far in the measure
    bool wordOpen_ = false;          // the last syllable written goes on on the next
};

} // namespace

// Uses a new Writer for each call, so no open word, accidental or output carries over from one
// document to the next.
QByteArray writeMusicXml(const MelodySource& source, std::size_t track) {
    return Writer(source, track).run();
}

} // namespace kelvitan
