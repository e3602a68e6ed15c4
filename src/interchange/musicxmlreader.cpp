/*
 * Turns the bytes of a MusicXML score into a MelodySource with one track for each part. The bytes
 * are scanned first, then a Reader walks either the shortened copy or the bytes themselves. It
 * works in two phases: parseDocument gathers the notes, measures and marks of the parts in ticks,
 * and finish puts them in played order and makes the tracks. The first failure is kept in the
 * cursor and stops the walk, so finish does not run after one. All parts share one tick base that
 * can grow while reading, and what was stored before is then rescaled.
 */
#include "interchange/musicxmlreader.h"

#include "interchange/musicxmlcompact.h"
#include "interchange/musicxmlcursor.h"
#include "interchange/musicxmlheader.h"
#include "interchange/musicxmlnotes.h"
#include "interchange/musicxmlrepeats.h"
#include "interchange/musicxmlvoices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace kelvitan {

namespace {

// Shared by the scan and the Reader, so that the refusal reads the same from either.
QString tooManyNotesMessage(qint64 line) {
    return QStringLiteral("%1行目：音符が多すぎます（上限 %2 個）。")
        .arg(line)
        .arg(kMaxMelodyNotes);
}

// A common multiple of the divisions values beyond this is not taken: durations of the
// rarer values are then rounded to the nearest tick.
constexpr long long kMaxTicksPerQuarter = 1LL << 20;
constexpr long long kMaxDivisions = 1LL << 20;
// Notes of all parts together that repeats may write out; no song comes near it.
constexpr std::size_t kMaxPlayedNotes = 500'000;

// What has to last from one measure of a part to the next. In a timewise score the parts take
// turns, so none of this can live in the measure's own call.
struct PartState {
    QString id;
    // Units of a quarter note in the part's durations; 1 holds until the part gives its own value.
    long long divisions = 1;
    // The writing position in ticks from the start of the score, which a backup moves back.
    long long pos = 0;
    long long measureStart = 0;
    long long measureEnd = 0; // where the next measure starts
    // The furthest position reached in the measure, kept because pos may end before it.
    long long maxPos = 0;
    // Where the last note that was not a chord member began; chord members are placed there.
    long long lastOnset = 0;
    long long measureTicks = 0; // from the time signature (4/4 before one), for a rest
                                // without a duration
    int keyFifths = 0;
    int transpose = 0; // semitones from written to sounding pitch
    int chromatic = 0; // the same within an octave
    bool drums = false;
    bool clefSeen = false;
    bool bassClef = false; // the first clef is an F clef
    PartVoices voices;
    // Every measure's place; the marks only of those that have any (most have none).
    std::vector<MeasureSpan> measures;
    // Keyed by the index into measures.
    std::map<std::size_t, MeasureMarks> marks;
    MeasureMarks current; // the marks of the measure being read
};

// The key a part sounds in when its written key is `fifths` and it sounds `semitones` away:
// each semitone up is seven fifths up, within the fifteen keys of up to seven signs.
int soundingKey(int fifths, int semitones) {
    // Two semitones down is -14, which comes to 10 here and then folds to -2. The extra + 12 is
    // needed because % keeps the sign of a negative number.
    int shift = ((semitones * 7) % 12 + 12) % 12;
    if (shift > 6)
        shift -= 12;
    // shift lies in -5..6 and fifths in -7..7, so the sum is between -12 and 13 and one step of
    // twelve brings it back into range.
    int key = fifths + shift;
    if (key > 7)
        key -= 12;
    if (key < -7)
        key += 12;
    return key;
}

// The walk through the parts and measures of a score: where each note falls in ticks,
// the tick base that keeps every divisions value whole, the marks that order the measures,
// and the tracks made at the end. What a note element says is read in musicxmlnotes.
class Reader {
  public:
    explicit Reader(const QByteArray& bytes, const QByteArray* original = nullptr)
        : in_(bytes, original) {}

    // The error is looked at before finish, as a score read halfway must not become tracks.
    MusicXmlRead run() {
        MusicXmlRead result;
        parseDocument();
        if (in_.failed()) {
            result.error = musicXmlError(in_.errorText());
            return result;
        }
        finish(result);
        return result;
    }

  private:
    void parseDocument() {
        // Without a start tag there is either an XML error, whose message is kept, or no element
        // at all.
        if (!in_.nextStartElement()) {
            if (!in_.failed())
                in_.fail(QStringLiteral("楽譜の要素がありません。"));
            return;
        }
        if (in_.is(u"score-partwise")) {
            in_.children([&] {
                if (in_.is(u"part")) {
                    // The reference points into parts_ and stays valid through the loop, because
                    // nothing inside a part calls partFor and so makes the vector grow.
                    PartState& part =
                        partFor(in_.attributes().value(QLatin1String("id")).toString());
                    in_.children([&] {
                        if (in_.is(u"measure"))
                            parseMeasure(part);
                        else
                            in_.skip();
                    });
                } else {
                    readHeaderElement(in_, header_);
                }
            });
        } else if (in_.is(u"score-timewise")) {
            // The same nesting turned inside out: parts sit within measures, so the part is looked
            // up again each time and goes on where its last measure ended.
            in_.children([&] {
                if (in_.is(u"measure")) {
                    in_.children([&] {
                        if (in_.is(u"part"))
                            parseMeasure(
                                partFor(in_.attributes().value(QLatin1String("id")).toString()));
                        else
                            in_.skip();
                    });
                } else {
                    readHeaderElement(in_, header_);
                }
            });
        } else {
            in_.fail(
                QStringLiteral("楽譜（score-partwise）ではありません。最初の要素は「%1」です。")
                    .arg(in_.name().toString().left(40)));
        }
    }

    PartState& partFor(const QString& id) {
        // A part element with an id seen before continues that part, where its last measure ended.
        for (PartState& p : parts_)
            if (p.id == id)
                return p;
        parts_.push_back(PartState{});
        parts_.back().id = id;
        // Four quarters in the present base, which may already have grown: at 480 ticks a quarter
        // it is 1920.
        parts_.back().measureTicks = 4 * ticksPerQuarter_;
        return parts_.back();
    }

    // Ticks of a duration given in the part's divisions; the tick base grows to a common
    // multiple of every divisions value so that whole durations stay whole.
    long long ticks(PartState& part, double duration) {
        if (!std::isfinite(duration) || duration < 0) {
            in_.fail(
                QStringLiteral("%1行目：長さ（duration）の値が正しくありません。").arg(in_.line()));
            return 0;
        }
        // The length is bounded in quarters before the rounding, so that the result fits the
        // integer type.
        if (duration / double(part.divisions) > double(kMaxMusicXmlQuarters)) {
            in_.fail(QStringLiteral("%1行目：音の長さが長すぎます。").arg(in_.line()));
            return 0;
        }
        // With divisions 2 and a base of 6, a duration of 3 is 3 * 6 / 2 = 9 ticks.
        return std::llround(duration * double(ticksPerQuarter_) / double(part.divisions));
    }

    void setDivisions(PartState& part, const QString& value) {
        bool ok = false;
        const double d = value.trimmed().toDouble(&ok);
        // Takes whole numbers from 1 up to the limit; zero would later be divided by.
        if (!ok || !std::isfinite(d) || d < 1 || d > double(kMaxDivisions) || d != std::floor(d)) {
            in_.fail(QStringLiteral("%1行目：divisionsの値「%2」が正しくありません。")
                         .arg(in_.line())
                         .arg(value.trimmed().left(20)));
            return;
        }
        part.divisions = static_cast<long long>(d);
        // With a base of 4 and divisions of 6 the multiple is 12, so stored ticks grow by a factor
        // of 3. Both operands are at most 2^20, so the product cannot overflow.
        const long long wanted = std::lcm(ticksPerQuarter_, part.divisions);
        if (wanted <= kMaxTicksPerQuarter && wanted != ticksPerQuarter_)
            rescale(wanted / ticksPerQuarter_);
    }

    // Multiplies the stored ticks of all parts, not just the one that changed its divisions. A new
    // member that holds ticks has to be added here, or it would keep the old base.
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
        // The end of the position is bounded as well as each length, since many allowed notes can
        // still add up to too much.
        if (part.pos > kMaxMusicXmlQuarters * ticksPerQuarter_) {
            in_.fail(QStringLiteral("%1行目：曲が長すぎます。").arg(in_.line()));
            part.pos = 0;
        }
        part.maxPos = std::max(part.maxPos, part.pos);
    }

    void parseMeasure(PartState& part) {
        // Starts where the longest voice of the previous measure ended, not where its last note
        // did.
        part.pos = part.measureEnd;
        part.measureStart = part.pos;
        part.maxPos = part.pos;
        // A chord member with no note before it in the measure falls on the measure's start.
        part.lastOnset = part.pos;
        part.current = MeasureMarks{};
        in_.children([&] {
            if (in_.is(u"note"))
                parseNote(part);
            else if (in_.is(u"backup") || in_.is(u"forward"))
                parseMove(part, in_.is(u"backup"));
            else if (in_.is(u"attributes"))
                parseAttributes(part);
            else if (in_.is(u"direction"))
                parseDirection(part);
            else if (in_.is(u"sound"))
                takeSound(part);
            else if (in_.is(u"barline"))
                parseBarline(part.current);
            else
                in_.skip();
        });
        // If one voice fills four quarters, a backup returns to the start and a second voice
        // writes two, pos is at 2 but the measure ends at 4.
        part.measureEnd = std::max(part.maxPos, part.pos);
        // The marks go in before the measure is appended, while the size still equals this
        // measure's index.
        if (!part.current.empty())
            part.marks[part.measures.size()] = part.current;
        part.measures.push_back({part.measureStart, part.measureEnd});
    }

    void parseBarline(MeasureMarks& marks) {
        in_.children([&] {
            const auto attr = [&](const char* name) {
                return in_.attributes().value(QLatin1String(name)).toString().trimmed();
            };
            if (in_.is(u"repeat")) {
                // A repeat with any other direction, or none, is taken as a backward one.
                if (attr("direction") == u"forward") {
                    marks.forwardRepeat = true;
                } else {
                    bool ok = false;
                    const int times = attr("times").toInt(&ok);
                    // times counts the playings in all. Missing, unreadable or below 1 it becomes
                    // 2, the plain repeat.
                    marks.backwardRepeat = ok && times >= 1 ? times : 2;
                }
            } else if (in_.is(u"ending")) {
                const QString type = attr("type");
                if (type == u"start") {
                    marks.endingStart = attr("number").left(40);
                    if (marks.endingStart.isEmpty())
                        marks.endingStart = QStringLiteral("1");
                } else if (type == u"stop" || type == u"discontinue") {
                    marks.endingStop = true;
                }
            } else if (in_.is(u"segno")) {
                marks.segno = true;
            } else if (in_.is(u"coda")) {
                marks.coda = true;
            }
            // The attributes were read above while the cursor was still on the start tag; the one
            // skip then serves all branches.
            in_.skip();
        });
    }

    // The caller says which way to go, because the element's name is gone once its children are
    // read.
    void parseMove(PartState& part, bool back) {
        long long by = 0;
        in_.children([&] {
            if (in_.is(u"duration"))
                by = ticks(part, in_.number());
            else
                in_.skip();
        });
        // A backup stops at the measure's start: from 10, with a start of 8, going back 4 gives 8.
        if (back)
            part.pos = std::max(part.measureStart, part.pos - by);
        else
            advance(part, by);
    }

    void parseAttributes(PartState& part) {
        // Remembers that this element set the score's key, since the transposition it sounds with
        // may come after the key among the children.
        bool firstKey = false;
        in_.children([&] {
            if (in_.is(u"divisions")) {
                setDivisions(part, in_.text());
            } else if (in_.is(u"key")) {
                in_.children([&] {
                    if (in_.is(u"fifths")) {
                        part.keyFifths = std::clamp(in_.integer(), -7, 7);
                        // The key of the score comes from the first part alone, while each part
                        // keeps its own for judging written flats.
                        firstKey = !keyFifths_ && &part == &parts_.front();
                        if (firstKey)
                            keyFifths_ = part.keyFifths;
                    } else {
                        in_.skip();
                    }
                });
            } else if (in_.is(u"time")) {
                double beats = 0, beatType = 0;
                in_.children([&] {
                    if (in_.is(u"beats")) {
                        // "3+2" is five beats
                        beats = 0;
                        for (const QString& b : in_.text().split(QLatin1Char('+')))
                            beats += b.trimmed().toDouble();
                    } else if (in_.is(u"beat-type")) {
                        beatType = in_.number();
                    } else {
                        in_.skip();
                    }
                });
                // 6/8 gives 6 * 4 / 8 = 3 quarters. Values out of range leave the earlier measure
                // length in force.
                if (beats > 0 && beatType > 0 && beats <= 1000 && beatType <= 1024)
                    part.measureTicks =
                        std::llround(beats * 4.0 / beatType * double(ticksPerQuarter_));
            } else if (in_.is(u"transpose")) {
                int chromatic = 0, octaves = 0;
                in_.children([&] {
                    if (in_.is(u"chromatic"))
                        chromatic = std::clamp(in_.integer(), -24, 24);
                    else if (in_.is(u"octave-change"))
                        octaves = std::clamp(in_.integer(), -4, 4);
                    else
                        in_.skip();
                });
                // Chromatic -2 with an octave change of -1 gives -14 for the pitches. The key uses
                // the -2 alone, as octaves do not change it.
                part.transpose = chromatic + 12 * octaves;
                part.chromatic = chromatic;
            } else if (in_.is(u"clef")) {
                in_.children([&] {
                    if (in_.is(u"sign")) {
                        const QString sign = in_.text().trimmed();
                        // One percussion clef makes the whole part drums; a later clef does not
                        // take that back.
                        if (sign == u"percussion")
                            part.drums = true;
                        // Just the first clef decides, so a change of clef within the part has no
                        // effect.
                        if (!part.clefSeen)
                            part.bassClef = sign == u"F";
                        part.clefSeen = true;
                    } else {
                        in_.skip();
                    }
                });
            } else {
                in_.skip();
            }
        });
        // The pitches sound transposed, so does the key: a written key of a B flat part
        // with no signature is B flat major (two flats more).
        if (firstKey && part.chromatic != 0)
            keyFifths_ = soundingKey(part.keyFifths, part.chromatic);
    }

    // The tempo, and the jumps and their targets, of a <sound>.
    void takeSound(PartState& part) {
        // Held in a variable because the tempo view points into it.
        const QXmlStreamAttributes a = in_.attributes();
        const QStringView tempo = a.value(QLatin1String("tempo"));
        bool ok = false;
        const double bpm = tempo.toDouble(&ok);
        // The first usable tempo stands for the song, and later changes are passed over.
        if (ok && !soundTempo_ && bpm > 0 && bpm <= 10000)
            soundTempo_ = bpm;
        MeasureMarks& m = part.current;
        // Sets the flag when the attribute is there and is not "no", and keeps its value where a
        // name matters: segno="A" sets the flag and the name "A".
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
        in_.skip();
    }

    void parseDirection(PartState& part) {
        in_.children([&] {
            if (in_.is(u"direction-type")) {
                in_.children([&] {
                    if (in_.is(u"metronome")) {
                        parseMetronome();
                        // The metronome has been consumed already; the skip below would take the
                        // rest of its parent with it.
                        return;
                    }
                    if (in_.is(u"segno"))
                        part.current.segno = true;
                    else if (in_.is(u"coda"))
                        part.current.coda = true;
                    in_.skip();
                });
            } else if (in_.is(u"sound")) {
                takeSound(part);
            } else {
                in_.skip();
            }
        });
    }

    void parseMetronome() {
        const double bpm = readMetronome(in_);
        // Kept apart from the tempo of a sound element, which takes precedence in finish wherever
        // it occurs.
        if (!metronomeTempo_ && std::isfinite(bpm) && bpm > 0 && bpm <= 10000)
            metronomeTempo_ = bpm;
    }

    void parseNote(PartState& part) {
        // Every note element counts, kept or not, as the scan before counts them.
        if (++notes_ > kMaxMelodyNotes) {
            in_.fail(tooManyNotesMessage(in_.line()));
            return;
        }
        NoteElement e;
        readNote(in_, e);
        // Comes before the return below, so that an unpitched grace note also marks the part as
        // drums.
        part.drums = part.drums || e.unpitched;
        // Grace notes take no time in the measure and are not kept, so the position stays.
        if (in_.failed() || e.grace)
            return;

        long long length = 0;
        // A given duration comes first, then the measure's length for a whole-measure rest, and
        // last the length that type, dots and tuplet write.
        if (e.durationSeen)
            length = ticks(part, e.duration);
        else if (e.measureRest && part.measureTicks > 0)
            length = part.measureTicks;
        else
            length = typedLength(e, ticksPerQuarter_);
        RawNote& note = e.note;
        // A chord member shares the onset of the note before it and does not move the position:
        // after a quarter at 0, its chord notes are also at 0 and the next note is at one quarter.
        if (e.chord) {
            note.onset = part.lastOnset;
        } else {
            note.onset = part.pos;
            part.lastOnset = part.pos;
            advance(part, length);
        }
        // A cue note is dropped only here, after its length has moved the position, so what
        // follows it stays in place.
        if (e.cue || in_.failed())
            return;
        note.length = length;

        if (e.pitched && !e.rest) {
            note.pitch = soundingPitch(e, part.transpose);
            if (note.pitch < 0) {
                in_.fail(QStringLiteral("%1行目：音の高さ（step・octave）が正しくありません。")
                             .arg(in_.line()));
                return;
            }
            // Uses the part's written key, because the alteration is the written one too.
            note.writtenFlat = writtenFlat(e, part.keyFifths);
        } else if (!e.rest) {
            return; // neither a pitch nor a rest: nothing that sounds or is written
        }
        // Rests are stored as well, with the pitch left at -1.
        part.voices[e.voice].push_back(std::move(note));
    }

    // Every part's notes in the order the measures are played; the marks of all parts
    // count, each part's own measure times place its notes. False with the message when the
    // repeats never end or the song they make is too long.
    bool playRepeats(MusicXmlRead& result) {
        const QString tooLong = QStringLiteral("くり返しを展開すると曲が長すぎます。");
        std::size_t count = 0;
        bool anyMarks = false;
        for (const PartState& part : parts_) {
            // Parts may differ in their number of measures; the longest one sets the size of the
            // common list.
            count = std::max(count, part.measures.size());
            anyMarks = anyMarks || !part.marks.empty();
        }
        if (!anyMarks)
            return true;
        // Every measure outside an ending is played at least once.
        if (count > kMaxPlayedMeasures) {
            // Refused before the order is worked out, as the result could not be within the bound.
            result.error = musicXmlError(tooLong);
            return false;
        }
        // Marks are often printed in one part only, so they are merged by measure index and then
        // apply to all parts.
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
            // Adding the length of the last stretch to where it is played gives the end of the
            // part.
            if (!stretches.empty() &&
                stretches.back().at + (stretches.back().to - stretches.back().from) >
                    kMaxMusicXmlQuarters * ticksPerQuarter_) {
                result.error = musicXmlError(tooLong);
                return false;
            }
            for (auto& [voice, notes] : part.voices) {
                // The binary search below needs the notes in order of onset, and a backup can put
                // them out of it. The stable sort keeps chord members in the order they were
                // written.
                std::stable_sort(
                    notes.begin(), notes.end(),
                    [](const RawNote& a, const RawNote& b) { return a.onset < b.onset; });
                std::vector<RawNote> played;
                long long writtenNext = 0;
                for (const Stretch& st : stretches) {
                    // A stretch that does not begin where the previous one ended in the score was
                    // reached by a jump.
                    const bool jump = st.from != writtenNext;
                    writtenNext = st.to;
                    auto it =
                        std::lower_bound(notes.begin(), notes.end(), st.from,
                                         [](const RawNote& n, long long t) { return n.onset < t; });
                    // The end of a stretch belongs to the next one, so a note on the border is
                    // taken once.
                    for (; it != notes.end() && it->onset < st.to; ++it) {
                        // The total runs over all parts and voices, and is tested before each copy
                        // so that memory stays bounded too.
                        if (++total > kMaxPlayedNotes) {
                            result.error = musicXmlError(tooLong);
                            return false;
                        }
                        // A copy, since the same written note may be needed again in a later
                        // stretch.
                        played.push_back(*it);
                        // For a stretch written from 8 and played at 16, a note at 9 moves to 17.
                        played.back().onset += st.at - st.from;
                        played.back().pass = st.pass;
                        played.back().afterJump = jump && it->onset == st.from;
                    }
                }
                notes = std::move(played);
            }
        }
        // Set only when the order really changed; the returns above leave the notes as written.
        result.source.repeatsExpanded = true;
        return true;
    }

    void finish(MusicXmlRead& result) {
        MelodySource& src = result.source;
        // The base starts at 1 and is never raised above 2^20, so it fits an int.
        src.ticksPerQuarter = int(ticksPerQuarter_);
        src.title = header_.title();
        src.keyFifths = keyFifths_;
        // Any sound tempo wins over a metronome mark, even one that was read earlier.
        src.tempoBpm = soundTempo_ ? soundTempo_ : metronomeTempo_;
        src.scoreParts = true;
        if (!playRepeats(result))
            return;
        bool anyNote = false;
        for (PartState& part : parts_) {
            MelodyTrack track;
            const auto info = header_.parts.find(part.id);
            if (info != header_.parts.end()) {
                track.name = info->second.name;
                track.program = info->second.program;
                track.channel = info->second.channel;
                track.drums = info->second.unpitchedInstrument;
                track.instrument = info->second.instrument;
            } else {
                // A part missing from the part list is named by its id.
                track.name = part.id;
            }
            // Any one sign is enough: an unpitched instrument, a percussion clef or unpitched
            // note, or channel 9, the MIDI drum channel counted from 0.
            track.drums = track.drums || part.drums || track.channel == 9;
            track.bassClef = part.bassClef;
            const QString voice = melodyVoice(part.voices);
            // The other voices are taken out before the melody's notes are moved from.
            for (auto& [other, notes] : part.voices)
                if (other != voice)
                    appendVoice(notes, track.otherVoices);
            if (!voice.isEmpty())
                track.notes = melodyOf(std::move(part.voices[voice]));
            // A pitch below 0 is a rest, so a score whose melodies hold nothing but rests is
            // refused below.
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
        // Reached only past all the refusals, so ok is never set together with an error.
        result.ok = true;
    }

    MusicXmlCursor in_;
    int notes_ = 0; // notes and rests kept, in all parts
    long long ticksPerQuarter_ = 1;
    std::vector<PartState> parts_;
    ScoreHeader header_;
    std::optional<int> keyFifths_;
    std::optional<double> soundTempo_, metronomeTempo_;
};

} // namespace

// Puts the general message on the first line and the reason in brackets on the second.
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
    // The same limits as the Reader applies, so both paths refuse the same number of notes.
    scan.maxDepth = kMaxMusicXmlDepth;
    scan.maxNotes = kMaxMelodyNotes;
    const QByteArray compact = withoutLayout(bytes, scan);
    const auto lineAt = [&](qsizetype at) {
        // Offsets from the scan are into the file's own bytes, so counting the breaks before them
        // gives the line directly.
        return 1 + QByteArrayView(bytes).first(at).count('\n');
    };
    // The scan also returns an empty document in these cases, so they must be told apart before
    // emptiness is taken to mean that the bytes are read as they are.
    if (scan.tooDeepAt >= 0 || scan.tooManyNotesAt >= 0) {
        MusicXmlRead result;
        result.error =
            musicXmlError(scan.tooDeepAt >= 0 ? musicXmlTooDeep(lineAt(scan.tooDeepAt))
                                              : tooManyNotesMessage(lineAt(scan.tooManyNotesAt)));
        return result;
    }
    // The Reader refers to both arrays without owning them; they live until run() has returned.
    return compact.isEmpty() ? Reader(bytes).run() : Reader(compact, &bytes).run();
}

} // namespace kelvitan
