#include "interchange/musicxmlreader.h"

#include "interchange/musicxmlcompact.h"
#include "interchange/musicxmlrepeats.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <string_view>

namespace kelvitan {

namespace {

QString tooDeepMessage(qint64 line) {
    return QStringLiteral("%1行目：要素の入れ子が深すぎます（上限 %2 段）。")
        .arg(line)
        .arg(kMaxMusicXmlDepth);
}

QString tooManyNotesMessage(qint64 line) {
    return QStringLiteral("%1行目：音符が多すぎます（上限 %2 個）。")
        .arg(line)
        .arg(kMaxMelodyNotes);
}

// A common multiple of the divisions values beyond this is not taken: durations of the
// rarer values are then rounded to the nearest tick.
constexpr long long kMaxTicksPerQuarter = 1LL << 20;
constexpr long long kMaxDivisions = 1LL << 20;
// Characters one entity reference may expand to; a recursive entity stops here.
constexpr int kEntityExpansionLimit = 1024;
// Notes of all parts together that repeats may write out; no song comes near it.
constexpr std::size_t kMaxPlayedNotes = 500'000;

struct Lyric {
    QString verse; // the number attribute, "1" when absent
    QString text;
};

struct RawNote {
    long long onset = 0;
    long long length = 0;
    int pitch = -1;
    bool writtenFlat = false;
    bool tieStart = false;
    bool tieStop = false;
    int pass = 1;           // the how-many-th time its measure is played: the verse sung then
    bool afterJump = false; // it opens a measure played after another than the one written
    std::vector<Lyric> lyrics;
};

struct PartInfo {
    QString name;
    QString instrument;
    int program = -1;
    int channel = -1;
    bool unpitchedInstrument = false;
};

struct PartState {
    QString id;
    long long divisions = 1;
    long long pos = 0;
    long long measureStart = 0;
    long long measureEnd = 0; // where the next measure starts
    long long maxPos = 0;
    long long lastOnset = 0;
    long long measureTicks = 0; // from the time signature (4/4 before one), for a rest
                                // without a duration
    int keyFifths = 0;
    int transpose = 0; // semitones from written to sounding pitch
    int chromatic = 0; // the same within an octave
    bool drums = false;
    bool clefSeen = false;
    bool bassClef = false; // the first clef is an F clef
    std::map<QString, std::vector<RawNote>> voices;
    // Every measure's place; the marks only of those that have any (most have none).
    std::vector<MeasureSpan> measures;
    std::map<std::size_t, MeasureMarks> marks;
    MeasureMarks current; // the marks of the measure being read
};

// Plain digits (nearly every number of a score) are summed directly: converting them is
// exact, and the general conversion costs several times as much.
double decimalValue(QStringView s) {
    const bool minus = !s.isEmpty() && s[0] == u'-';
    const QStringView digits = minus ? s.mid(1) : s;
    if (digits.isEmpty() || digits.size() > 9)
        return s.toDouble();
    int v = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return s.toDouble();
        v = v * 10 + (c.unicode() - u'0');
    }
    return minus ? -double(v) : double(v);
}

int stepSemitone(QStringView step) {
    static const int semis[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (step.size() != 1 || step[0] < u'A' || step[0] > u'G')
        return -1;
    return semis[step[0].unicode() - u'A'];
}

// The key implies a flat on this step: the first -fifths steps of B E A D G C F.
bool keyImpliesFlat(int fifths, QStringView step) {
    static const char16_t order[] = u"BEADGCF";
    for (int i = 0; i < -fifths && i < 7; ++i)
        if (step.size() == 1 && step[0] == QChar(order[i]))
            return true;
    return false;
}

// The key a part sounds in when its written key is `fifths` and it sounds `semitones` away:
// each semitone up is seven fifths up, within the fifteen keys of up to seven signs.
int soundingKey(int fifths, int semitones) {
    int shift = ((semitones * 7) % 12 + 12) % 12;
    if (shift > 6)
        shift -= 12;
    int key = fifths + shift;
    if (key > 7)
        key -= 12;
    if (key < -7)
        key += 12;
    return key;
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

class Reader {
  public:
    // Read through a device, so that Qt decodes the document a block at a time rather than
    // holding all of it as UTF-16 beside the bytes.
    // (The buffer shares the bytes: no copy.)
    // With ORIGINAL, BYTES are its withoutLayout() document, and messages name the lines of
    // the original.
    explicit Reader(const QByteArray& bytes, const QByteArray* original = nullptr)
        : bytes_(bytes), original_(original) {
        input_.setData(bytes);
        input_.open(QIODevice::ReadOnly);
        xml_.setDevice(&input_);
        xml_.setEntityExpansionLimit(kEntityExpansionLimit);
    }

    MusicXmlRead run() {
        MusicXmlRead result;
        parseDocument();
        if (xml_.hasError()) {
            result.error =
                xml_.error() == QXmlStreamReader::CustomError
                    ? musicXmlError(xml_.errorString())
                    : musicXmlError(QStringLiteral("%1行目：XMLとして正しくありません。%2")
                                        .arg(line())
                                        .arg(xml_.errorString()));
            return result;
        }
        finish(result);
        return result;
    }

  private:
    qint64 line() const {
        return original_ ? originalLine(*original_, bytes_, xml_.characterOffset())
                         : xml_.lineNumber();
    }
    void fail(const QString& what) {
        if (!xml_.hasError())
            xml_.raiseError(what);
    }
    bool is(QStringView name) const { return xml_.name() == name; }
    // Every token is read through here, so that no element is deeper than the bound: a
    // deeper one is refused at its start tag, before the reader holds any more levels.
    QXmlStreamReader::TokenType next() {
        const QXmlStreamReader::TokenType t = xml_.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth_ > kMaxMusicXmlDepth)
                fail(tooDeepMessage(line()));
        } else if (t == QXmlStreamReader::EndElement) {
            --depth_;
        }
        return xml_.hasError() ? QXmlStreamReader::Invalid : t;
    }
    // As QXmlStreamReader's readNextStartElement, skipCurrentElement and readElementText
    // (SkipChildElements), through next().
    bool nextStartElement() {
        while (next() != QXmlStreamReader::Invalid) {
            if (xml_.isEndElement() || xml_.isEndDocument())
                return false;
            if (xml_.isStartElement())
                return true;
        }
        return false;
    }
    void skip() {
        for (int d = 1; d > 0 && next() != QXmlStreamReader::Invalid;) {
            if (xml_.isEndElement())
                --d;
            else if (xml_.isStartElement())
                ++d;
        }
    }
    // The element's text, in a buffer kept from one call to the next (the view is good
    // until the next call): the short texts of every note cost no allocation.
    QStringView textView() {
        buffer_.resize(0);
        for (;;) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::Characters || t == QXmlStreamReader::EntityReference)
                buffer_ += xml_.text();
            else if (t == QXmlStreamReader::StartElement)
                skip();
            else if (t == QXmlStreamReader::EndElement || t == QXmlStreamReader::Invalid)
                return buffer_;
        }
    }
    QString text() { return textView().toString(); }
    // The number an element holds (0 for none), read without a copy of its text: most of a
    // score is numbers.
    double number() {
        double v = 0;
        if (next() == QXmlStreamReader::Characters)
            v = decimalValue(xml_.text().trimmed());
        if (!xml_.isEndElement())
            skip();
        return v;
    }
    int integer() {
        const double v = number();
        return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0;
    }

    // Loops over the child elements of the current one; f is called on each start tag and
    // must consume the element (read its text, parse it, or skip it).
    template <typename F> void children(F&& f) {
        while (!xml_.hasError() && nextStartElement())
            f();
    }

    void parseDocument() {
        if (!nextStartElement()) {
            if (!xml_.hasError())
                fail(QStringLiteral("楽譜の要素がありません。"));
            return;
        }
        if (is(u"score-partwise")) {
            children([&] {
                if (is(u"part")) {
                    PartState& part =
                        partFor(xml_.attributes().value(QLatin1String("id")).toString());
                    children([&] {
                        if (is(u"measure"))
                            parseMeasure(part);
                        else
                            skip();
                    });
                } else {
                    parseHeaderElement();
                }
            });
        } else if (is(u"score-timewise")) {
            children([&] {
                if (is(u"measure")) {
                    children([&] {
                        if (is(u"part"))
                            parseMeasure(
                                partFor(xml_.attributes().value(QLatin1String("id")).toString()));
                        else
                            skip();
                    });
                } else {
                    parseHeaderElement();
                }
            });
        } else {
            fail(QStringLiteral("楽譜（score-partwise）ではありません。最初の要素は「%1」です。")
                     .arg(xml_.name().toString().left(40)));
        }
    }

    void parseHeaderElement() {
        if (is(u"work")) {
            children([&] {
                if (is(u"work-title"))
                    workTitle_ = text().trimmed();
                else
                    skip();
            });
        } else if (is(u"movement-title")) {
            movementTitle_ = text().trimmed();
        } else if (is(u"credit")) {
            children([&] {
                if (is(u"credit-words") && creditTitle_.isEmpty()) {
                    const QString words = text().trimmed();
                    creditTitle_ = words.section(QLatin1Char('\n'), 0, 0).trimmed();
                } else {
                    skip();
                }
            });
        } else if (is(u"part-list")) {
            children([&] {
                if (is(u"score-part"))
                    parseScorePart();
                else
                    skip();
            });
        } else {
            skip();
        }
    }

    void parseScorePart() {
        PartInfo& info = infos_[xml_.attributes().value(QLatin1String("id")).toString()];
        bool instrumentSeen = false;
        children([&] {
            if (is(u"part-name")) {
                info.name = text().trimmed();
            } else if (is(u"score-instrument") && info.instrument.isEmpty()) {
                children([&] {
                    if (is(u"instrument-name"))
                        info.instrument = text().trimmed();
                    else
                        skip();
                });
            } else if (is(u"midi-instrument") && !instrumentSeen) {
                instrumentSeen = true;
                children([&] {
                    if (is(u"midi-channel")) {
                        const int c = integer();
                        info.channel = c >= 1 && c <= 16 ? c - 1 : -1;
                    } else if (is(u"midi-program")) {
                        const int p = integer();
                        info.program = p >= 1 && p <= 128 ? p - 1 : -1;
                    } else if (is(u"midi-unpitched")) {
                        info.unpitchedInstrument = true;
                        skip();
                    } else {
                        skip();
                    }
                });
            } else {
                skip();
            }
        });
    }

    PartState& partFor(const QString& id) {
        for (PartState& p : parts_)
            if (p.id == id)
                return p;
        parts_.push_back(PartState{});
        parts_.back().id = id;
        parts_.back().measureTicks = 4 * ticksPerQuarter_;
        return parts_.back();
    }

    // Ticks of a duration given in the part's divisions; the tick base grows to a common
    // multiple of every divisions value so that whole durations stay whole.
    long long ticks(PartState& part, double duration) {
        if (!std::isfinite(duration) || duration < 0) {
            fail(QStringLiteral("%1行目：長さ（duration）の値が正しくありません。").arg(line()));
            return 0;
        }
        if (duration / double(part.divisions) > double(kMaxMusicXmlQuarters)) {
            fail(QStringLiteral("%1行目：音の長さが長すぎます。").arg(line()));
            return 0;
        }
        return std::llround(duration * double(ticksPerQuarter_) / double(part.divisions));
    }

    void setDivisions(PartState& part, const QString& value) {
        bool ok = false;
        const double d = value.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d) || d < 1 || d > double(kMaxDivisions) || d != std::floor(d)) {
            fail(QStringLiteral("%1行目：divisionsの値「%2」が正しくありません。")
                     .arg(line())
                     .arg(value.trimmed().left(20)));
            return;
        }
        part.divisions = static_cast<long long>(d);
        const long long wanted = std::lcm(ticksPerQuarter_, part.divisions);
        if (wanted <= kMaxTicksPerQuarter && wanted != ticksPerQuarter_)
            rescale(wanted / ticksPerQuarter_);
    }

    void rescale(long long factor) {
        ticksPerQuarter_ *= factor;
        for (PartState& p : parts_) {
            for (long long* t :
                 {&p.pos, &p.measureStart, &p.measureEnd, &p.maxPos, &p.lastOnset, &p.measureTicks})
                *t *= factor;
            for (MeasureSpan& m : p.measures) {
                m.start *= factor;
                m.end *= factor;
            }
            for (auto& [voice, notes] : p.voices)
                for (RawNote& n : notes) {
                    n.onset *= factor;
                    n.length *= factor;
                }
        }
    }

    void advance(PartState& part, long long by) {
        part.pos += by;
        if (part.pos > kMaxMusicXmlQuarters * ticksPerQuarter_) {
            fail(QStringLiteral("%1行目：曲が長すぎます。").arg(line()));
            part.pos = 0;
        }
        part.maxPos = std::max(part.maxPos, part.pos);
    }

    void parseMeasure(PartState& part) {
        part.pos = part.measureEnd;
        part.measureStart = part.pos;
        part.maxPos = part.pos;
        part.lastOnset = part.pos;
        part.current = MeasureMarks{};
        children([&] {
            if (is(u"note"))
                parseNote(part);
            else if (is(u"backup") || is(u"forward"))
                parseMove(part, is(u"backup"));
            else if (is(u"attributes"))
                parseAttributes(part);
            else if (is(u"direction"))
                parseDirection(part);
            else if (is(u"sound"))
                takeSound(part);
            else if (is(u"barline"))
                parseBarline(part.current);
            else
                skip();
        });
        part.measureEnd = std::max(part.maxPos, part.pos);
        if (!part.current.empty())
            part.marks[part.measures.size()] = part.current;
        part.measures.push_back({part.measureStart, part.measureEnd});
    }

    void parseBarline(MeasureMarks& marks) {
        children([&] {
            const auto attr = [&](const char* name) {
                return xml_.attributes().value(QLatin1String(name)).toString().trimmed();
            };
            if (is(u"repeat")) {
                if (attr("direction") == u"forward") {
                    marks.forwardRepeat = true;
                } else {
                    bool ok = false;
                    const int times = attr("times").toInt(&ok);
                    marks.backwardRepeat = ok && times >= 1 ? times : 2;
                }
            } else if (is(u"ending")) {
                const QString type = attr("type");
                if (type == u"start") {
                    marks.endingStart = attr("number").left(40);
                    if (marks.endingStart.isEmpty())
                        marks.endingStart = QStringLiteral("1");
                } else if (type == u"stop" || type == u"discontinue") {
                    marks.endingStop = true;
                }
            } else if (is(u"segno")) {
                marks.segno = true;
            } else if (is(u"coda")) {
                marks.coda = true;
            }
            skip();
        });
    }

    void parseMove(PartState& part, bool back) {
        long long by = 0;
        children([&] {
            if (is(u"duration"))
                by = ticks(part, number());
            else
                skip();
        });
        if (back)
            part.pos = std::max(part.measureStart, part.pos - by);
        else
            advance(part, by);
    }

    void parseAttributes(PartState& part) {
        bool firstKey = false;
        children([&] {
            if (is(u"divisions")) {
                setDivisions(part, text());
            } else if (is(u"key")) {
                children([&] {
                    if (is(u"fifths")) {
                        part.keyFifths = std::clamp(integer(), -7, 7);
                        firstKey = !keyFifths_ && &part == &parts_.front();
                        if (firstKey)
                            keyFifths_ = part.keyFifths;
                    } else {
                        skip();
                    }
                });
            } else if (is(u"time")) {
                double beats = 0, beatType = 0;
                children([&] {
                    if (is(u"beats")) {
                        // "3+2" is five beats
                        beats = 0;
                        for (const QString& b : text().split(QLatin1Char('+')))
                            beats += b.trimmed().toDouble();
                    } else if (is(u"beat-type")) {
                        beatType = number();
                    } else {
                        skip();
                    }
                });
                if (beats > 0 && beatType > 0 && beats <= 1000 && beatType <= 1024)
                    part.measureTicks =
                        std::llround(beats * 4.0 / beatType * double(ticksPerQuarter_));
            } else if (is(u"transpose")) {
                int chromatic = 0, octaves = 0;
                children([&] {
                    if (is(u"chromatic"))
                        chromatic = std::clamp(integer(), -24, 24);
                    else if (is(u"octave-change"))
                        octaves = std::clamp(integer(), -4, 4);
                    else
                        skip();
                });
                part.transpose = chromatic + 12 * octaves;
                part.chromatic = chromatic;
            } else if (is(u"clef")) {
                children([&] {
                    if (is(u"sign")) {
                        const QString sign = text().trimmed();
                        if (sign == u"percussion")
                            part.drums = true;
                        if (!part.clefSeen)
                            part.bassClef = sign == u"F";
                        part.clefSeen = true;
                    } else {
                        skip();
                    }
                });
            } else {
                skip();
            }
        });
        // The pitches sound transposed, so does the key: a written key of a B flat part
        // with no signature is B flat major (two flats more).
        if (firstKey && part.chromatic != 0)
            keyFifths_ = soundingKey(part.keyFifths, part.chromatic);
    }

    // The tempo, and the jumps and their targets, of a <sound>.
    void takeSound(PartState& part) {
        const QXmlStreamAttributes a = xml_.attributes();
        const QStringView tempo = a.value(QLatin1String("tempo"));
        bool ok = false;
        const double bpm = tempo.toDouble(&ok);
        if (ok && !soundTempo_ && bpm > 0 && bpm <= 10000)
            soundTempo_ = bpm;
        MeasureMarks& m = part.current;
        const auto mark = [&](const char* name, bool& flag, QString* value) {
            if (!a.hasAttribute(QLatin1String(name)))
                return;
            const QString v = a.value(QLatin1String(name)).toString().trimmed().left(80);
            if (v == u"no")
                return;
            flag = true;
            if (value)
                *value = v;
        };
        mark("segno", m.segno, &m.segnoName);
        mark("coda", m.coda, &m.codaName);
        mark("dalsegno", m.dalsegno, &m.dalsegnoName);
        mark("tocoda", m.tocoda, &m.tocodaName);
        mark("dacapo", m.dacapo, nullptr);
        mark("fine", m.fine, nullptr);
        skip();
    }

    void parseDirection(PartState& part) {
        children([&] {
            if (is(u"direction-type")) {
                children([&] {
                    if (is(u"metronome")) {
                        parseMetronome();
                        return;
                    }
                    if (is(u"segno"))
                        part.current.segno = true;
                    else if (is(u"coda"))
                        part.current.coda = true;
                    skip();
                });
            } else if (is(u"sound")) {
                takeSound(part);
            } else {
                skip();
            }
        });
    }

    void parseMetronome() {
        double unit = 0;
        double perMinute = 0;
        bool unitSeen = false;
        children([&] {
            if (is(u"beat-unit") && !unitSeen) {
                unitSeen = true;
                unit = typeQuarters(text().trimmed());
            } else if (is(u"beat-unit-dot") && unitSeen && perMinute == 0) {
                unit *= 1.5;
                skip();
            } else if (is(u"per-minute")) {
                perMinute = number();
            } else {
                skip();
            }
        });
        const double bpm = unit * perMinute;
        if (!metronomeTempo_ && std::isfinite(bpm) && bpm > 0 && bpm <= 10000)
            metronomeTempo_ = bpm;
    }

    void parseNote(PartState& part) {
        // Every note element counts, kept or not, as the scan before counts them.
        if (++notes_ > kMaxMelodyNotes) {
            fail(tooManyNotesMessage(line()));
            return;
        }
        bool grace = false, cue = false, chord = false, rest = false, measureRest = false;
        bool pitched = false, durationSeen = false;
        std::u16string step; // one letter: no allocation
        int alter = 0, octave = 4;
        double duration = 0, typeQ = 0, actual = 1, normal = 1;
        int dots = 0;
        static const QString kFirstVoice = QStringLiteral("1");
        QString voice = kFirstVoice;
        RawNote note;
        children([&] {
            if (is(u"grace")) {
                grace = true;
                skip();
            } else if (is(u"cue")) {
                cue = true;
                skip();
            } else if (is(u"chord")) {
                chord = true;
                skip();
            } else if (is(u"pitch") || is(u"unpitched")) {
                const bool unpitched = is(u"unpitched");
                part.drums = part.drums || unpitched;
                pitched = true;
                children([&] {
                    if (is(u"step") || is(u"display-step")) {
                        const QStringView v = textView().trimmed();
                        step.assign(v.utf16(), std::size_t(v.size()));
                    } else if (is(u"alter")) {
                        alter = int(std::lround(std::clamp(number(), -4.0, 4.0)));
                    } else if (is(u"octave") || is(u"display-octave")) {
                        octave = integer();
                    } else {
                        skip();
                    }
                });
            } else if (is(u"rest")) {
                rest = true;
                measureRest = xml_.attributes().value(QLatin1String("measure")) == u"yes";
                skip();
            } else if (is(u"duration")) {
                durationSeen = true;
                duration = number();
            } else if (is(u"tie")) {
                const QStringView type = xml_.attributes().value(QLatin1String("type"));
                note.tieStart = note.tieStart || type == u"start";
                note.tieStop = note.tieStop || type == u"stop";
                skip();
            } else if (is(u"voice")) {
                const QStringView v = textView().trimmed();
                voice = v == u"1" ? kFirstVoice : v.toString();
            } else if (is(u"type")) {
                typeQ = typeQuarters(textView().trimmed());
            } else if (is(u"dot")) {
                ++dots;
                skip();
            } else if (is(u"time-modification")) {
                children([&] {
                    if (is(u"actual-notes"))
                        actual = number();
                    else if (is(u"normal-notes"))
                        normal = number();
                    else
                        skip();
                });
            } else if (is(u"notations")) {
                children([&] {
                    if (is(u"tied")) {
                        const QStringView type = xml_.attributes().value(QLatin1String("type"));
                        note.tieStart = note.tieStart || type == u"start";
                        note.tieStop = note.tieStop || type == u"stop";
                    }
                    skip();
                });
            } else if (is(u"lyric")) {
                parseLyric(note);
            } else {
                skip();
            }
        });
        if (xml_.hasError() || grace)
            return;

        long long length = 0;
        if (durationSeen) {
            length = ticks(part, duration);
        } else if (measureRest && part.measureTicks > 0) {
            length = part.measureTicks;
        } else if (typeQ > 0) {
            double q = typeQ * (2.0 - std::pow(0.5, std::min(dots, 8)));
            if (actual > 0 && normal > 0 && actual <= 1000 && normal <= 1000)
                q = q * normal / actual;
            length = std::llround(q * double(ticksPerQuarter_));
        }
        if (chord) {
            note.onset = part.lastOnset;
        } else {
            note.onset = part.pos;
            part.lastOnset = part.pos;
            advance(part, length);
        }
        if (cue || xml_.hasError())
            return;
        note.length = length;

        if (pitched && !rest) {
            const int semi = stepSemitone(step);
            if (semi < 0 || octave < 0 || octave > 9) {
                fail(QStringLiteral("%1行目：音の高さ（step・octave）が正しくありません。")
                         .arg(line()));
                return;
            }
            int pitch = (octave + 1) * 12 + semi + alter + part.transpose;
            while (pitch < 0)
                pitch += 12;
            while (pitch > 127)
                pitch -= 12;
            note.pitch = pitch;
            note.writtenFlat = alter == -1 && !keyImpliesFlat(part.keyFifths, step);
        } else if (!rest) {
            return; // neither a pitch nor a rest: nothing that sounds or is written
        }
        part.voices[voice].push_back(std::move(note));
    }

    void parseLyric(RawNote& note) {
        Lyric lyric;
        lyric.verse = xml_.attributes().value(QLatin1String("number")).toString();
        if (lyric.verse.isEmpty())
            lyric.verse = QStringLiteral("1");
        QString joiner;
        bool any = false;
        bool continues = false; // the word goes on on the next note
        children([&] {
            if (is(u"syllabic")) {
                const QString kind = text().trimmed();
                continues = kind == u"begin" || kind == u"middle";
            } else if (is(u"text")) {
                if (any)
                    lyric.text += joiner.isEmpty() ? QStringLiteral(" ") : joiner;
                lyric.text += text();
                any = true;
                joiner.clear();
            } else if (is(u"elision")) {
                joiner = text();
            } else {
                skip();
            }
        });
        // As lyric sheets write it: "So-" "uth".
        if (continues && !lyric.text.isEmpty() && !lyric.text.endsWith(u'-'))
            lyric.text += u'-';
        if (any)
            note.lyrics.push_back(std::move(lyric));
    }

    static QString verseText(const RawNote& n, const QString& verse) {
        for (const Lyric& l : n.lyrics)
            if (l.verse == verse)
                return l.text;
        return {};
    }

    static std::vector<MelodyNote> melodyOf(std::vector<RawNote> raw) {
        std::stable_sort(raw.begin(), raw.end(),
                         [](const RawNote& a, const RawNote& b) { return a.onset < b.onset; });
        // The first verse: "1" where the part has it, else the first number it uses.
        QString verse;
        for (const RawNote& n : raw)
            for (const Lyric& l : n.lyrics) {
                if (verse.isEmpty())
                    verse = l.verse;
                if (l.verse == u"1")
                    verse = l.verse;
            }

        // A repeat played again sings the next verse where the note has one.
        bool numbered = false;
        const int firstVerse = verse.toInt(&numbered);
        auto wordsOf = [&](const RawNote& n) {
            if (numbered && n.pass > 1) {
                const QString w = verseText(n, QString::number(firstVerse + n.pass - 1));
                if (!w.isEmpty())
                    return w;
            }
            return verseText(n, verse);
        };

        // Chords: the top note, with the words of whichever note of the chord has them.
        std::vector<RawNote> tops;
        std::vector<QString> words;
        for (RawNote& n : raw) {
            const QString w = wordsOf(n);
            if (!tops.empty() && tops.back().onset == n.onset) {
                if (n.pitch > tops.back().pitch)
                    std::swap(tops.back(), n);
                if (words.back().isEmpty())
                    words.back() = w;
                continue;
            }
            tops.push_back(std::move(n));
            words.push_back(w);
        }

        std::vector<MelodyNote> out;
        bool tieOpen = false;
        for (std::size_t i = 0; i < tops.size(); ++i) {
            const RawNote& n = tops[i];
            if (n.length <= 0)
                continue;
            // A rest continues only where a tie says so (a writer that split it at a bar
            // line); a note also where the next one of its pitch starts as it ends.
            // Nor does a tie go on over a jump: the note after it is struck anew.
            if (!out.empty() && tieOpen && !n.afterJump && out.back().pitch == n.pitch &&
                (n.tieStop || (n.pitch >= 0 && n.onset == out.back().onset + out.back().length))) {
                MelodyNote& held = out.back();
                held.length = std::max(held.length, n.onset + n.length - held.onset);
                if (held.lyric.isEmpty() && held.pitch >= 0)
                    held.lyric = words[i];
                tieOpen = n.tieStart;
                continue;
            }
            MelodyNote m;
            m.onset = n.onset;
            m.length = n.length;
            m.pitch = n.pitch;
            m.writtenFlat = n.writtenFlat;
            if (n.pitch >= 0) // words under a rest are sung nowhere
                m.lyric = words[i];
            out.push_back(std::move(m));
            tieOpen = n.tieStart;
        }
        return out;
    }

    // A voice as it sounds, chords whole: tied notes joined into one.
    static void appendVoice(const std::vector<RawNote>& raw, std::vector<MelodyNote>& out) {
        const std::size_t from = out.size();
        for (const RawNote& n : raw) {
            if (n.pitch < 0 || n.length <= 0)
                continue;
            if (n.tieStop) {
                auto held =
                    std::find_if(out.rbegin(), out.rend() - long(from), [&](const MelodyNote& m) {
                        return m.pitch == n.pitch && m.onset + m.length == n.onset;
                    });
                if (held != out.rend() - long(from)) {
                    held->length += n.length;
                    continue;
                }
            }
            MelodyNote m;
            m.onset = n.onset;
            m.length = n.length;
            m.pitch = n.pitch;
            out.push_back(m);
        }
        std::stable_sort(out.begin(), out.end(), [](const MelodyNote& a, const MelodyNote& b) {
            return a.onset < b.onset;
        });
    }

    static QString melodyVoice(const PartState& part) {
        if (part.voices.count(QStringLiteral("1")))
            return QStringLiteral("1");
        // Else the lowest numbered voice; one not numbered only when no other is there.
        QString best;
        std::optional<int> bestNumber;
        for (const auto& [voice, notes] : part.voices) {
            bool ok = false;
            const int number = voice.toInt(&ok);
            if (best.isEmpty() || (ok && (!bestNumber || number < *bestNumber))) {
                best = voice;
                if (ok)
                    bestNumber = number;
            }
        }
        return best;
    }

    // Every part's notes in the order the measures are played; the marks of all parts
    // count, each part's own measure times place its notes. False with the message when the
    // repeats never end or the song they make is too long.
    bool playRepeats(MusicXmlRead& result) {
        const QString tooLong = QStringLiteral("くり返しを展開すると曲が長すぎます。");
        std::size_t count = 0;
        bool anyMarks = false;
        for (const PartState& part : parts_) {
            count = std::max(count, part.measures.size());
            anyMarks = anyMarks || !part.marks.empty();
        }
        if (!anyMarks)
            return true;
        // Every measure outside an ending is played at least once.
        if (count > kMaxPlayedMeasures) {
            result.error = musicXmlError(tooLong);
            return false;
        }
        std::vector<MeasureMarks> marks(count);
        for (const PartState& part : parts_)
            for (const auto& [i, m] : part.marks)
                marks[i].merge(m);
        const PlayOrder order = playOrder(marks);
        if (!order.ok) {
            result.error = musicXmlError(order.error);
            return false;
        }
        if (!order.reordered)
            return true;
        std::size_t total = 0;
        for (PartState& part : parts_) {
            const std::vector<Stretch> stretches = playedStretches(part.measures, order.measures);
            if (!stretches.empty() &&
                stretches.back().at + (stretches.back().to - stretches.back().from) >
                    kMaxMusicXmlQuarters * ticksPerQuarter_) {
                result.error = musicXmlError(tooLong);
                return false;
            }
            for (auto& [voice, notes] : part.voices) {
                std::stable_sort(
                    notes.begin(), notes.end(),
                    [](const RawNote& a, const RawNote& b) { return a.onset < b.onset; });
                std::vector<RawNote> played;
                long long writtenNext = 0;
                for (const Stretch& st : stretches) {
                    const bool jump = st.from != writtenNext;
                    writtenNext = st.to;
                    auto it =
                        std::lower_bound(notes.begin(), notes.end(), st.from,
                                         [](const RawNote& n, long long t) { return n.onset < t; });
                    for (; it != notes.end() && it->onset < st.to; ++it) {
                        if (++total > kMaxPlayedNotes) {
                            result.error = musicXmlError(tooLong);
                            return false;
                        }
                        played.push_back(*it);
                        played.back().onset += st.at - st.from;
                        played.back().pass = st.pass;
                        played.back().afterJump = jump && it->onset == st.from;
                    }
                }
                notes = std::move(played);
            }
        }
        result.source.repeatsExpanded = true;
        return true;
    }

    void finish(MusicXmlRead& result) {
        MelodySource& src = result.source;
        src.ticksPerQuarter = int(ticksPerQuarter_);
        src.title = !workTitle_.isEmpty()       ? workTitle_
                    : !movementTitle_.isEmpty() ? movementTitle_
                                                : creditTitle_;
        src.keyFifths = keyFifths_;
        src.tempoBpm = soundTempo_ ? soundTempo_ : metronomeTempo_;
        src.scoreParts = true;
        if (!playRepeats(result))
            return;
        bool anyNote = false;
        for (PartState& part : parts_) {
            MelodyTrack track;
            const auto info = infos_.find(part.id);
            if (info != infos_.end()) {
                track.name = info->second.name;
                track.program = info->second.program;
                track.channel = info->second.channel;
                track.drums = info->second.unpitchedInstrument;
                track.instrument = info->second.instrument;
            } else {
                track.name = part.id;
            }
            track.drums = track.drums || part.drums || track.channel == 9;
            track.bassClef = part.bassClef;
            const QString voice = melodyVoice(part);
            for (auto& [other, notes] : part.voices)
                if (other != voice)
                    appendVoice(notes, track.otherVoices);
            if (!voice.isEmpty())
                track.notes = melodyOf(std::move(part.voices[voice]));
            for (const MelodyNote& n : track.notes)
                anyNote = anyNote || n.pitch >= 0;
            src.tracks.push_back(std::move(track));
        }
        if (parts_.empty()) {
            result.error = musicXmlError(QStringLiteral("パート（part）がありません。"));
            return;
        }
        if (!anyNote) {
            result.error = musicXmlError(QStringLiteral("音符がありません。"));
            return;
        }
        result.ok = true;
    }

    const QByteArray& bytes_;
    const QByteArray* original_;
    QBuffer input_;
    QXmlStreamReader xml_;
    int depth_ = 0;
    int notes_ = 0; // notes and rests kept, in all parts
    QString buffer_;
    long long ticksPerQuarter_ = 1;
    std::vector<PartState> parts_;
    std::map<QString, PartInfo> infos_;
    QString workTitle_, movementTitle_, creditTitle_;
    std::optional<int> keyFifths_;
    std::optional<double> soundTempo_, metronomeTempo_;
};

} // namespace

QString musicXmlError(const QString& what) {
    return QStringLiteral("%1\n（%2）").arg(kMusicXmlUnreadable, what);
}

MusicXmlRead readMusicXml(const QByteArray& bytes) {
    if (bytes.size() > kMaxMusicXmlBytes) {
        MusicXmlRead result;
        result.error = musicXmlError(QStringLiteral("ファイルが大きすぎます（上限 %1 MB）。")
                                         .arg(kMaxMusicXmlBytes / (1024 * 1024)));
        return result;
    }
    // The shorter document is read when there is one, once: its messages name the lines
    // of the file.
    LayoutScan scan;
    scan.maxDepth = kMaxMusicXmlDepth;
    scan.maxNotes = kMaxMelodyNotes;
    const QByteArray compact = withoutLayout(bytes, scan);
    const auto lineAt = [&](qsizetype at) {
        return 1 + QByteArrayView(bytes).first(at).count('\n');
    };
    if (scan.tooDeepAt >= 0 || scan.tooManyNotesAt >= 0) {
        MusicXmlRead result;
        result.error =
            musicXmlError(scan.tooDeepAt >= 0 ? tooDeepMessage(lineAt(scan.tooDeepAt))
                                              : tooManyNotesMessage(lineAt(scan.tooManyNotesAt)));
        return result;
    }
    return compact.isEmpty() ? Reader(bytes).run() : Reader(compact, &bytes).run();
}

} // namespace kelvitan
