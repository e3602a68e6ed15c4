// Writing MusicXML: what a notation program is given, and that reading it back gives the
// same melody.
#include "interchange/musicxmlreader.h"
#include "interchange/musicxmlwriter.h"
#include "musicxml_support.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace Qt::StringLiterals;

namespace {

constexpr int kTpq = 480;
// Every length the editor offers, longest first: whole to dotted 32nd.
const std::vector<long long> kLengths = {1920, 1440, 960, 720, 480, 360, 240, 180, 120, 90, 60};

MelodySource melody(std::vector<N> notes, std::optional<int> fifths = {}) {
    MelodySource src;
    src.ticksPerQuarter = kTpq;
    src.keyFifths = fifths;
    MelodyTrack track;
    for (const N& n : notes)
        track.notes.push_back({n.onset, n.length, n.pitch, n.lyric, n.flat});
    src.tracks.push_back(track);
    return src;
}

// Notes one after another from tick 0: (pitch, length, lyric, flat).
std::vector<N> sequence(const std::vector<N>& pitchesAndLengths) {
    // An onset in the input is overwritten by the running sum of the lengths, so the notes neither
    // overlap nor leave a gap; a pause has to be given as an entry of pitch -1.
    std::vector<N> out;
    long long t = 0;
    for (N n : pitchesAndLengths) {
        n.onset = t;
        t += n.length;
        out.push_back(n);
    }
    return out;
}

struct RoundTripCase {
    const char* name;
    std::vector<N> notes;
    std::optional<int> fifths;
};

std::vector<RoundTripCase> roundTripCases() {
    std::vector<N> everyLength;
    int pitch = 60;
    for (long long len : kLengths) {
        everyLength.push_back({pitch, 0, len, QString::number(len)});
        pitch += 2;
    }
    // The lengths above sum to 6570 ticks, 810 past a bar line when a measure holds 1920, so the
    // first rest of 1920 crosses the next bar line and has to come back as one rest.
    for (long long len : {1920, 960, 480, 240})
        everyLength.push_back({-1, 0, len}); // the rests of the editor
    everyLength.push_back({61, 0, 480, u"さくら"_s});
    everyLength.push_back({66, 0, 720, u"咲く"_s});
    everyLength.push_back({-1, 0, 240});
    // In the flat key, 63, 70 and 68 are the E, B and A flats of the signature and are expected
    // back with the flag off; 61 is foreign to it and sets the flag to be D flat, not C sharp. 71
    // comes both ways, as B natural and as C flat. In the split words, the rest between "ze-" and
    // "ga" must not break the word.
    return {
        {"every length and rest of the editor, across bar lines", sequence(everyLength), {}},
        {"a flat key: its own flats, written flats, sharps and naturals",
         sequence({{63, 0, 480, u"あ"_s},
                   {70, 0, 480},
                   {68, 0, 480},
                   {61, 0, 480, {}, true},
                   {66, 0, 240},
                   {71, 0, 240},
                   {71, 0, 480, {}, true},
                   {64, 0, 1920, u"ん"_s, true},
                   {72, 0, 360},
                   {-1, 0, 120}}),
         -3},
        {"a sharp key with a written flat",
         sequence(
             {{66, 0, 960}, {70, 0, 960, {}, true}, {73, 0, 480}, {65, 0, 480}, {61, 0, 1440}}),
         2},
        {"words split over notes, over a rest too, and texts of dashes",
         sequence({{60, 0, 480, u"So-"_s},
                   {62, 0, 480, u"uth"_s},
                   {64, 0, 480, u"ka-"_s},
                   {65, 0, 480, u"ze-"_s},
                   {-1, 0, 480},
                   {67, 0, 480, u"ga"_s},
                   {69, 0, 480, u"-"_s},
                   {71, 0, 480, u"a--"_s}}),
         {}},
        {"starting after a rest and ending on one",
         sequence({{-1, 0, 480}, {96, 0, 60}, {60, 0, 60}, {-1, 0, 1920}}),
         {}},
    };
}

TEST(MusicXmlWriter, ReadingBackGivesTheSameMelody) {
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        MelodySource src = melody(c.notes, c.fifths);
        src.title = u"ふるさと"_s;
        src.tempoBpm = 72.5;
        src.tracks[0].name = u"歌"_s;
        src.tracks[0].program = 73;
        const MusicXmlRead read = readMusicXml(writeMusicXml(src));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.source.title, src.title);
        EXPECT_EQ(read.source.tempoBpm, src.tempoBpm);
        // A melody without a key and one with zero fifths count as the same here, so the cases
        // that give no key pass if either is read.
        EXPECT_EQ(read.source.keyFifths.value_or(0), c.fifths.value_or(0));
        ASSERT_EQ(read.source.tracks.size(), 1u);
        EXPECT_EQ(read.source.tracks[0].name, u"歌"_s);
        EXPECT_EQ(read.source.tracks[0].program, 73);
        // The file may use a coarser tick base than 480, so the expected times are converted to
        // the one that was read. rescaled divides whole numbers, which is exact only if each time
        // fits: at 16 per quarter, 90 ticks become 90 * 16 / 480 = 3.
        EXPECT_EQ(notesOf(read.source.tracks[0]),
                  rescaled(c.notes, kTpq, read.source.ticksPerQuarter));
    }
}

// Each written note as "measure step alter octave type dots ties accidental", and each
// forward as "measure forward duration".
std::vector<std::string> writtenNotes(const QByteArray& xml) {
    std::vector<std::string> out;
    QXmlStreamReader r(xml);
    QString measure, line;
    QString step, alter, octave, type, ties, acc, duration;
    int dots = 0;
    bool rest = false;
    // The line is built at the end tag of the note, when its children have filled their fields;
    // readElementText consumes the end tag of the child it reads.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView n = r.name();
            if (n == u"measure")
                measure = r.attributes().value(QLatin1String("number")).toString();
            else if (n == u"note") {
                // Without this reset, a note lacking an alter, tie or accidental would take over
                // the one of the note before.
                step = alter = octave = type = ties = acc = duration = QString();
                dots = 0;
                rest = false;
            } else if (n == u"rest")
                rest = true;
            else if (n == u"step")
                step = r.readElementText();
            else if (n == u"alter")
                alter = r.readElementText();
            else if (n == u"octave")
                octave = r.readElementText();
            else if (n == u"type")
                type = r.readElementText();
            else if (n == u"dot")
                ++dots;
            else if (n == u"tie")
                ties += QLatin1Char(' ') + r.attributes().value(QLatin1String("type")).toString();
            else if (n == u"accidental")
                acc = QLatin1Char(' ') + r.readElementText();
            else if (n == u"duration")
                duration = r.readElementText();
        } else if (r.isEndElement() && r.name() == u"note") {
            // Step, alter and octave are joined without spaces: F sharp in octave 4 is "F14" and B
            // flat is "B-14". Ties and accidental bring their own leading space, so nothing trails
            // when they are absent. A note with no type, as in a rest filling a measure, is shown
            // as "measure".
            line = QStringLiteral("%1 %2%3%4 %5%6%7%8")
                       .arg(measure, rest ? QStringLiteral("rest") : step, alter, octave,
                            type.isEmpty() ? QStringLiteral("measure") : type,
                            QString(dots, QLatin1Char('.')), ties, acc);
            out.push_back(line.toStdString());
        } else if (r.isEndElement() && r.name() == u"forward") {
            out.push_back(QStringLiteral("%1 forward %2").arg(measure, duration).toStdString());
        }
    }
    // Malformed XML also ends the loop, and without this check the lines gathered so far could
    // pass for a complete result.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

TEST(MusicXmlWriter, SplitsAtBarLinesAndWritesAccidentalsAsASheetDoes) {
    const MelodySource src = melody(sequence({{60, 0, 480},
                                              {62, 0, 1920},
                                              {66, 0, 240},
                                              {66, 0, 240},
                                              {65, 0, 240},
                                              {-1, 0, 720},
                                              {-1, 0, 1920},
                                              {66, 0, 1200},
                                              {-1, 0, 960},
                                              {70, 0, 480, {}, true}}));
    // Measures hold 1920 ticks. The D4 starts at 480, so 1440 of its 1920 go into measure 1 as a
    // dotted half and 480 into measure 2. The second F sharp needs no sign because the first still
    // holds, while the F after it needs a natural. The last note ends 1200 ticks before the bar
    // line; that gap is a forward of 1200 * 16 / 480 = 40 at 16 divisions per quarter, not a rest.
    const std::vector<std::string> expected = {
        "1 C4 quarter",           "1 D4 half. start",    "2 D4 quarter stop", "2 F14 eighth sharp",
        "2 F14 eighth",           "2 F4 eighth natural", "2 rest quarter.",   "3 rest measure",
        "4 F14 half start sharp", // no single value: tied values
        "4 F14 eighth stop",
        "4 rest quarter. start", // a rest across a bar line: tied rests
        "5 rest eighth stop",     "5 B-14 quarter flat", "5 forward 40",
    };
    EXPECT_EQ(writtenNotes(writeMusicXml(src)), expected);
}

TEST(MusicXmlWriter, DeclaresVersionFourAndWholeDivisions) {
    const QByteArray xml = writeMusicXml(melody(sequence({{60, 0, 480}, {62, 0, 160}})));
    EXPECT_TRUE(xml.contains("<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 "
                             "Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">"));
    EXPECT_TRUE(xml.contains("<score-partwise version=\"4.0\">"));
    // A triplet eighth (160 of 480) needs three divisions to the quarter, and 16 make the
    // 64th whole too: 48.
    EXPECT_TRUE(xml.contains("<divisions>48</divisions>"));
    const MusicXmlRead read = readMusicXml(xml);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(notesOf(read.source.tracks[0]), (std::vector<N>{{60, 0, 48}, {62, 48, 16}}));
}

TEST(MusicXmlWriter, OverlapsEndAtTheNextNoteAndChordsKeepTheirTopNote) {
    // At tick 0 the 64 is kept over the 60 but takes its lyric. The 67 would sound until 1440 and
    // is cut at 960, where the 72 starts, leaving 480.
    const MusicXmlRead read = readMusicXml(writeMusicXml(
        melody({{60, 0, 960, u"あ"_s}, {64, 0, 480}, {67, 480, 960}, {72, 960, 480}})));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(rescaled(notesOf(read.source.tracks[0]), read.source.ticksPerQuarter, kTpq),
              (std::vector<N>{{64, 0, 480, u"あ"_s}, {67, 480, 480}, {72, 960, 480}}));
}

TEST(MusicXmlWriter, AnEmptyMelodyIsOneMeasureOfRest) {
    const QByteArray xml = writeMusicXml(melody({}));
    EXPECT_EQ(writtenNotes(xml), (std::vector<std::string>{"1 rest measure"}));
    // melody({}) holds one track without notes, while this source is given no track at all; both
    // must give the same single measure.
    MelodySource none;
    EXPECT_EQ(writtenNotes(writeMusicXml(none, 3)), (std::vector<std::string>{"1 rest measure"}));
}

} // namespace

TEST(MusicXmlWriter, AWordSplitOverNotesIsWrittenAsItsSyllables) {
    const MelodySource src = melody(sequence({{60, 0, 480, u"So-"_s},
                                              {62, 0, 480, u"uth"_s},
                                              {64, 0, 480, u"ka-"_s},
                                              {65, 0, 480, u"ze-"_s},
                                              {67, 0, 480, u"ga"_s},
                                              {69, 0, 480, u"-"_s},
                                              {71, 0, 480, u"a--"_s}}));
    QXmlStreamReader xml(writeMusicXml(src));
    QStringList syllables;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == u"syllabic" || xml.name() == u"text"))
            syllables << xml.readElementText();
    // Syllabic and text come in turn, so each pair reads as kind and text. One trailing dash means
    // that the word goes on and is left out of the text: "ka-", "ze-", "ga" become begin, middle
    // and end. A lone dash and a double one are ordinary text and count as single.
    EXPECT_EQ(syllables.join(u' '),
              "begin So end uth begin ka middle ze end ga single - single a--");
}
