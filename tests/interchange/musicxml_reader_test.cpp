// Reading MusicXML documents: a table of small scores and the melody each must give.
#include "interchange/musicxmlreader.h"
#include "musicxml_support.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace Qt::StringLiterals;

namespace {

// "C4", "Bb3", "F#5" as a pitch element.
QString pitchXml(const QString& name) {
    // Names have one letter and one octave digit. The letter is not checked, so an error case can
    // ask for "H4".
    const QString step = name.left(1);
    QString alter;
    // The flat is looked for only in the second character, so the step B is not taken for one:
    // "B4" has no alter, "Bb4" has step B, alter -1 and octave 4.
    if (name.contains(QLatin1Char('#')))
        alter = QStringLiteral("<alter>1</alter>");
    else if (name.mid(1, 1) == QLatin1String("b"))
        alter = QStringLiteral("<alter>-1</alter>");
    return QStringLiteral("<pitch><step>%1</step>%2<octave>%3</octave></pitch>")
        .arg(step, alter, name.right(1));
}

// A note; `before` goes ahead of the pitch (grace, chord), `after` behind the duration.
QString note(const QString& pitch, int duration, const QString& after = QString(),
             const QString& before = QString()) {
    // The first arg call fills %1 and %2 together, and each later one fills the lowest number
    // left. The duration is written as given, so error cases can pass -1 or a huge value. Ties,
    // voices, types and lyrics all go in through `after`.
    return QStringLiteral("<note>%1%2<duration>%3</duration>%4</note>")
        .arg(before, pitchXml(pitch))
        .arg(duration)
        .arg(after);
}

QString rest(int duration, const QString& after = QString()) {
    return QStringLiteral("<note><rest/><duration>%1</duration>%2</note>").arg(duration).arg(after);
}

QString measure(const QString& content, int divisions = 0, const QString& attrs = QString()) {
    QString a = attrs;
    // Zero means that no divisions are written and those of an earlier measure go on. A score that
    // really says 0 has to pass the element in `attrs`. Divisions are put first, ahead of the key,
    // time and clef.
    if (divisions)
        a.prepend(QStringLiteral("<divisions>%1</divisions>").arg(divisions));
    // Without anything to say the element is left out, so a plain measure holds just its notes.
    if (!a.isEmpty())
        a = QStringLiteral("<attributes>%1</attributes>").arg(a);
    return QStringLiteral("<measure>%1%2</measure>").arg(a, content);
}

// Verse 1 unless told otherwise; a note with two verses gets two of these, one after the other, in
// any order.
QString lyric(const QString& text, int verse = 1) {
    return QStringLiteral("<lyric number=\"%1\"><syllabic>single</syllabic><text>%2</text></lyric>")
        .arg(verse)
        .arg(text);
}

// Like lyric, but the caller says where the syllable stands in its word: begin, middle, end or
// single.
QString syllable(const char* syllabic, const QString& text) {
    return QStringLiteral("<lyric number=\"1\"><syllabic>%1</syllabic><text>%2</text></lyric>")
        .arg(QLatin1String(syllabic), text);
}

// Carries no repeat, so a first ending that goes back needs kRepeatBack after its stop.
QString ending(const char* number, const char* type) {
    return QStringLiteral("<barline><ending number=\"%1\" type=\"%2\"/></barline>")
        .arg(QLatin1String(number), QLatin1String(type));
}

const QString kRepeatForward =
    QStringLiteral("<barline location=\"left\"><repeat direction=\"forward\"/></barline>");
const QString kRepeatBack =
    QStringLiteral("<barline location=\"right\"><repeat direction=\"backward\"/></barline>");
// The tie elements go in the `after` argument of note, behind the duration.
const QString kTieStart = QStringLiteral("<tie type=\"start\"/>");
const QString kTieStop = QStringLiteral("<tie type=\"stop\"/>");
// Belongs in the `before` argument of note, ahead of the pitch. A note with it starts together
// with the note before it.
const QString kChord = QStringLiteral("<chord/>");
const QString k44 = QStringLiteral("<time><beats>4</beats><beat-type>4</beat-type></time>");

// One row of the table: a score and the single track it must give. The notes are written as pitch,
// onset, length, words and written flat, while a MelodyNote starts with onset and length. A pitch
// of -1 is a rest.
struct ReadCase {
    const char* name;
    QByteArray xml;
    // The tick base that fits all divisions of the score: 2 and 3 give 6. For 1048576 and 3 the
    // common multiple, 3145728, is out of bounds, so the base stays 1048576. A third of a quarter
    // is then 349525 ticks, and the next note takes the 699051 that remain up to 2097152, so the
    // rounding does not shift the end of the measure.
    int ticksPerQuarter;
    // In the order they are played, with repeats and jumps followed. With C, D, a first ending E
    // and a second ending F, where the repeat starts at D, the row lists C, D, E, D, F at 0, 4, 8,
    // 12 and 16.
    std::vector<N> notes;
};

// A new row needs no other change, as one test loops over the table. It has to be a score that is
// read without an error and gives exactly one track; scores that are refused have a table of their
// own further down.
std::vector<ReadCase> readCases() {
    // Rows that look alike differ in one rule. Tied notes become one note across a bar line, but
    // stay two when a jump comes between them. A part playing a section again takes verse 2 on
    // notes that have it and keeps verse 1 on the others. In the D.S. case the To Coda mark is
    // passed over the first time and obeyed after the jump, giving C, D, E, F, D, E, G.
    return {
        {"notes and rests",
         partwise(measure(note("C4", 1) + rest(1) + note("E4", 2), 1)),
         1,
         {{60, 0, 1}, {-1, 1, 1}, {64, 2, 2}}},
        {"chord gives its top note and keeps its words",
         partwise(measure(note("G4", 2, lyric(u"あ"_s)) + note("C5", 2, {}, kChord) +
                              note("E4", 2, {}, kChord) + note("D5", 1) + note("C4", 1),
                          2)),
         2,
         {{72, 0, 2, u"あ"_s}, {74, 2, 1}, {60, 3, 1}}},
        {"tie across a bar line is one note",
         partwise(measure(note("C4", 2) + note("G4", 2, kTieStart), 1, k44) +
                  measure(note("G4", 1, kTieStop) + note("A4", 3))),
         1,
         {{60, 0, 2}, {67, 2, 3}, {69, 5, 3}}},
        {"tie written only as a notation",
         partwise(measure(note("D4", 3, "<notations><tied type=\"start\"/></notations>") +
                              note("D4", 1, "<notations><tied type=\"stop\"/></notations>") +
                              note("D4", 4),
                          1)),
         1,
         {{62, 0, 4}, {62, 4, 4}}},
        {"dotted and triplet notes keep their sounding lengths",
         partwise(measure(note("C4", 9, "<type>quarter</type><dot/>") +
                              note("D4", 3, "<type>eighth</type>") +
                              note("E4", 2,
                                   "<time-modification><actual-notes>3</actual-notes>"
                                   "<normal-notes>2</normal-notes></time-modification>") +
                              note("F4", 2) + note("G4", 2) + note("A4", 6),
                          6)),
         6,
         {{60, 0, 9}, {62, 9, 3}, {64, 12, 2}, {65, 14, 2}, {67, 16, 2}, {69, 18, 6}}},
        {"voice 1 is the melody, through backup and forward",
         partwise(measure(note("E5", 2, "<voice>1</voice>") + note("F5", 2, "<voice>1</voice>") +
                              "<backup><duration>4</duration></backup>" +
                              note("C4", 4, "<voice>2</voice>"),
                          1, k44) +
                  measure(note("D4", 4, "<voice>2</voice>") +
                          "<backup><duration>4</duration></backup>" +
                          "<forward><duration>2</duration><voice>1</voice></forward>" +
                          note("G5", 2, "<voice>1</voice>"))),
         1,
         {{76, 0, 2}, {77, 2, 2}, {79, 6, 2}}},
        {"the lowest voice when there is no voice 1",
         partwise(measure(note("A4", 4, "<voice>6</voice>") +
                              "<backup><duration>4</duration></backup>" +
                              note("C4", 4, "<voice>5</voice>"),
                          1)),
         1,
         {{60, 0, 4}}},
        {"a flat the key does not imply is a written flat, also after a key change",
         partwise(measure(note("Bb4", 1) + note("Eb4", 1) + note("F#4", 1) + note("B4", 1), 1,
                          "<key><fifths>-1</fifths></key>") +
                  measure(note("Bb4", 2) + note("Eb4", 2), 0, "<key><fifths>-3</fifths></key>") +
                  measure(note("Bb4", 4), 0, "<key><fifths>0</fifths></key>")),
         1,
         {{70, 0, 1},
          {63, 1, 1, {}, true},
          {66, 2, 1},
          {71, 3, 1},
          {70, 4, 2},
          {63, 6, 2},
          {70, 8, 4, {}, true}}},
        {"divisions change mid-piece: one tick base for both",
         partwise(
             measure(note("C4", 2) + note("D4", 1) + note("E4", 1) + note("F4", 4), 2) +
             measure(note("G4", 3) + note("A4", 1) + note("B4", 1) + note("C5", 1) + note("D5", 6),
                     3)),
         6,
         {{60, 0, 6},
          {62, 6, 3},
          {64, 9, 3},
          {65, 12, 12},
          {67, 24, 6},
          {69, 30, 2},
          {71, 32, 2},
          {72, 34, 2},
          {74, 36, 12}}},
        {"Japanese words of the first verse, a tied note keeps the words of its start",
         partwise(measure(note("E4", 1, lyric(u"さ"_s, 2) + lyric(u"く"_s, 1)) +
                              note("E4", 1, kTieStart + lyric(u"ら"_s)) + note("E4", 1, kTieStop) +
                              note("F4", 1, lyric(u"咲く"_s)),
                          1)),
         1,
         {{64, 0, 1, u"く"_s}, {64, 1, 2, u"ら"_s}, {65, 3, 1, u"咲く"_s}}},
        {"grace notes skipped; whole-measure and multi-measure rests kept",
         partwise(
             measure(
                 note("D5", 0, {}, "<grace/>").remove(QStringLiteral("<duration>0</duration>")) +
                     note("C5", 4),
                 1, k44) +
             measure("<note><rest measure=\"yes\"/><duration>4</duration></note>") +
             measure("<note><rest measure=\"yes\"/></note>", 0,
                     "<measure-style><multiple-rest>2</multiple-rest></measure-style>") +
             measure("<note><rest measure=\"yes\"/></note>") + measure(note("D5", 4))),
         1,
         {{72, 0, 4}, {-1, 4, 4}, {-1, 8, 4}, {-1, 12, 4}, {74, 16, 4}}},
        {"a whole-measure rest before any time signature lasts four quarters",
         partwise(measure("<note><rest measure=\"yes\"/></note>", 2) + measure(note("C4", 2))),
         2,
         {{-1, 0, 8}, {60, 8, 2}}},
        {"divisions without a common multiple in bounds: the later ones rounded",
         partwise(measure(note("C4", 1048576), 1048576) +
                  measure(note("D4", 1) + note("E4", 2), 3)),
         1048576,
         {{60, 0, 1048576}, {62, 1048576, 349525}, {64, 1398101, 699051}}},
        {"cue notes keep their time but are not the melody; a note without duration has "
         "the length of its type",
         partwise(measure(note("C4", 1, {}, "<cue/>") +
                              "<note><pitch><step>D</step><octave>4</octave></pitch>"
                              "<type>eighth</type><dot/></note>" +
                              note("E4", 1),
                          4)),
         4,
         {{62, 1, 3}, {64, 4, 1}}},
        {"a repeat plays its section again",
         partwise(measure(note("C4", 4) + kRepeatBack, 1) + measure(note("D4", 4))),
         1,
         {{60, 0, 4}, {60, 4, 4}, {62, 8, 4}}},
        {"first and second endings, each on its pass",
         partwise(
             measure(note("C4", 4), 1) + measure(kRepeatForward + note("D4", 4)) +
             measure(ending("1", "start") + note("E4", 4) + ending("1", "stop") + kRepeatBack) +
             measure(ending("2", "start") + note("F4", 4) + ending("2", "discontinue"))),
         1,
         {{60, 0, 4}, {62, 4, 4}, {64, 8, 4}, {62, 12, 4}, {65, 16, 4}}},
        {"a tie into the next measure written does not go on over a jump",
         partwise(measure(kRepeatForward + note("C4", 4), 1) +
                  measure(ending("1", "start") + note("C4", 4, kTieStart) + ending("1", "stop") +
                          kRepeatBack) +
                  measure(ending("2", "start") + note("C4", 4, kTieStop) + ending("2", "stop"))),
         1,
         {{60, 0, 4}, {60, 4, 4}, {60, 8, 4}, {60, 12, 4}}},
        {"a repeat sung again takes the next verse where a note has one",
         partwise(measure(note("C4", 4, lyric(u"a"_s) + lyric(u"b"_s, 2)) +
                              note("D4", 4, lyric(u"c"_s)) + kRepeatBack,
                          1) +
                  measure(note("E4", 4, lyric(u"d"_s)))),
         1,
         {{60, 0, 4, u"a"_s},
          {62, 4, 4, u"c"_s},
          {60, 8, 4, u"b"_s},
          {62, 12, 4, u"c"_s},
          {64, 16, 4, u"d"_s}}},
        {"D.S. al Coda as a notation program writes it: the marks in <sound>",
         partwise(measure(note("C4", 4), 1) +
                  measure("<direction><direction-type><segno/></direction-type>"
                          "<sound segno=\"segno\"/></direction>" +
                          note("D4", 4)) +
                  measure(note("E4", 4) + "<direction><sound tocoda=\"coda\"/></direction>") +
                  measure(note("F4", 4) + "<direction><sound dalsegno=\"segno\"/></direction>") +
                  measure("<direction><sound coda=\"coda\"/></direction>" + note("G4", 4))),
         1,
         {{60, 0, 4}, {62, 4, 4}, {64, 8, 4}, {65, 12, 4}, {62, 16, 4}, {64, 20, 4}, {67, 24, 4}}},
        {"D.C. al Fine, the marks straight in the measure",
         partwise(measure(note("C4", 4), 1) + measure(note("D4", 4) + "<sound fine=\"yes\"/>") +
                  measure(note("E4", 4) + "<sound dacapo=\"yes\"/>")),
         1,
         {{60, 0, 4}, {62, 4, 4}, {64, 8, 4}, {60, 12, 4}, {62, 16, 4}}},
        {"a syllable that the word goes on from ends in a hyphen",
         partwise(measure(note("C4", 1, syllable("begin", u"So"_s)) +
                              note("D4", 1, syllable("middle", u"u"_s)) +
                              note("E4", 1, syllable("end", u"th"_s)) +
                              note("F4", 1, syllable("single", u"-"_s)),
                          1)),
         1,
         {{60, 0, 1, u"So-"_s}, {62, 1, 1, u"u-"_s}, {64, 2, 1, u"th"_s}, {65, 3, 1, u"-"_s}}},
        {"a transposing part sounds where it is written plus its transposition",
         partwise(
             measure(note("D4", 1), 1,
                     "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>")),
         1,
         {{60, 0, 1}}},
    };
}

TEST(MusicXmlReader, ReadsEachCaseIntoTheMelody) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const MusicXmlRead read = readMusicXml(c.xml);
        // Fatal, so the first score that cannot be read ends the loop; the trace names the row.
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.source.ticksPerQuarter, c.ticksPerQuarter);
        // Checked before tracks[0] is used below.
        ASSERT_EQ(read.source.tracks.size(), 1u);
        EXPECT_EQ(notesOf(read.source.tracks[0]), c.notes);
    }
}

TEST(MusicXmlReader, ReadsUtf16WithItsByteOrderMark) {
    // The XML declaration has to name the encoding the bytes really have, so it is changed along
    // with them.
    const QString text =
        QString::fromUtf8(partwise(measure(note("G4", 1, lyric(u"ふ"_s)), 1)))
            .replace(QLatin1String("encoding=\"UTF-8\""), QLatin1String("encoding=\"UTF-16\""));
    // The length is given because these are raw bytes and not text. FF FE announces little-endian
    // UTF-16.
    QByteArray utf16("\xff\xfe", 2);
    // size() counts 16-bit units, hence twice as many bytes. They are copied in the machine's own
    // byte order, which agrees with the mark on a little-endian machine.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const MusicXmlRead read = readMusicXml(utf16);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(notesOf(read.source.tracks.at(0)), (std::vector<N>{{67, 0, 1, u"ふ"_s}}));
}

TEST(MusicXmlReader, ScoreWideItems) {
    // `head` goes in ahead of the parts, `firstMeasure` is the only measure. A tempo or key left
    // unset means that the result must be unset as well, so a default made up by the reader would
    // fail the case.
    struct Case {
        const char* name;
        QString head;
        QString firstMeasure;
        QString title;
        std::optional<double> tempo;
        std::optional<int> fifths;
    };
    // Two credits, the first with a line break in it, so the title has to be chosen by credit and
    // by line.
    const QString credit = QStringLiteral(
        "<credit page=\"1\"><credit-words>ふるさと\n文部省唱歌</credit-words></credit>"
        "<credit page=\"1\"><credit-words>second</credit-words></credit>");
    // The key expected is the one that sounds. A semitone is seven fifths, less any twelves: down
    // 2 gives -14, which is -2, so a part written with no signature sounds with two flats; down 9
    // gives -63, which is -3, so three sharps become none. The tempo is in quarters: 60 dotted
    // quarters a minute are 60 * 1.5 = 90.
    const std::vector<Case> cases = {
        {"work title before movement title",
         "<work><work-title>さくら</work-title></work><movement-title>M</movement-title>" + credit,
         measure(note("C4", 1), 1),
         u"さくら"_s,
         {},
         {}},
        {"movement title before the credit",
         "<movement-title>M</movement-title>" + credit,
         measure(note("C4", 1), 1),
         "M",
         {},
         {}},
        {"the first line of the first credit",
         credit,
         measure(note("C4", 1), 1),
         u"ふるさと"_s,
         {},
         {}},
        {"sound tempo before the metronome mark",
         {},
         measure("<direction><direction-type><metronome><beat-unit>quarter</beat-unit>"
                 "<per-minute>100</per-minute></metronome></direction-type>"
                 "<sound tempo=\"96.5\"/></direction>" +
                     note("C4", 1),
                 1, "<key><fifths>2</fifths></key>"),
         {},
         96.5,
         2},
        {"a B flat part written without signature sounds in B flat major",
         {},
         measure(note("C4", 1), 1,
                 "<key><fifths>0</fifths></key><transpose><diatonic>-1</diatonic>"
                 "<chromatic>-2</chromatic></transpose>"),
         {},
         {},
         -2},
        {"an E flat part written in A major sounds in C major",
         {},
         measure(note("C4", 1), 1,
                 "<key><fifths>3</fifths></key><transpose><diatonic>-5</diatonic>"
                 "<chromatic>-9</chromatic></transpose>"),
         {},
         {},
         0},
        {"a dotted quarter metronome mark in quarter notes",
         {},
         measure("<direction><direction-type><metronome><beat-unit>quarter</beat-unit>"
                 "<beat-unit-dot/><per-minute>60</per-minute></metronome></direction-type>"
                 "</direction>" +
                     note("C4", 1),
                 1, "<key><fifths>-4</fifths><mode>minor</mode></key>"),
         {},
         90.0,
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MusicXmlRead read = readMusicXml(partwise(c.firstMeasure, c.head));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.source.title, c.title);
        // Compares optionals: two unset ones are equal, and a set one differs from an unset one
        // whatever its value.
        EXPECT_EQ(read.source.tempoBpm, c.tempo);
        EXPECT_EQ(read.source.keyFifths, c.fifths);
    }
}

TEST(MusicXmlReader, OneTrackPerPartWithNameInstrumentAndDrums) {
    // Three parts that differ in what they declare: a MIDI channel and program, a percussion clef
    // with an unpitched note, and nothing but a name.
    const QByteArray xml =
        QStringLiteral(
            "<score-partwise version=\"3.1\"><part-list>"
            "<score-part id=\"P1\"><part-name>Flute</part-name>"
            "<midi-instrument id=\"P1-I1\"><midi-channel>2</midi-channel>"
            "<midi-program>74</midi-program></midi-instrument></score-part>"
            "<score-part id=\"P2\"><part-name>Drumset</part-name>"
            "<midi-instrument id=\"P2-I36\"><midi-channel>10</midi-channel>"
            "<midi-program>1</midi-program><midi-unpitched>36</midi-unpitched></midi-instrument>"
            "</score-part>"
            "<score-part id=\"P3\"><part-name>歌</part-name></score-part></part-list>"
            "<part id=\"P1\"><measure><attributes><divisions>1</divisions></attributes>"
            "<note><pitch><step>A</step><octave>5</octave></pitch><duration>4</duration></note>"
            "</measure></part>"
            "<part id=\"P2\"><measure><attributes><divisions>1</divisions>"
            "<clef><sign>percussion</sign></clef></attributes>"
            "<note><unpitched><display-step>F</display-step><display-octave>4</display-octave>"
            "</unpitched><duration>4</duration></note></measure></part>"
            "<part id=\"P3\"><measure><attributes><divisions>1</divisions></attributes>"
            "<note><rest/><duration>4</duration></note></measure></part>"
            "</score-partwise>")
            .toUtf8();
    const MusicXmlRead read = readMusicXml(xml);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    ASSERT_EQ(read.source.tracks.size(), 3u);
    const auto& t = read.source.tracks;
    EXPECT_EQ(t[0].name, "Flute");
    // MusicXML counts programs and channels from 1, the track from 0: 74 becomes 73, and channel 2
    // becomes 1.
    EXPECT_EQ(t[0].program, 73);
    EXPECT_EQ(t[0].channel, 1);
    EXPECT_FALSE(t[0].drums);
    EXPECT_EQ(notesOf(t[0]), (std::vector<N>{{81, 0, 4}}));
    EXPECT_EQ(t[1].name, "Drumset");
    // Channel 10 in the file, the percussion channel of General MIDI.
    EXPECT_EQ(t[1].channel, 9);
    EXPECT_TRUE(t[1].drums);
    // The pitch comes from the place on the staff, display F4 = 65, and not from the
    // midi-unpitched value 36.
    EXPECT_EQ(notesOf(t[1]), (std::vector<N>{{65, 0, 4}}));
    EXPECT_EQ(t[2].name, u"歌"_s);
    // -1 stands for a part that names no program, as 0 is a valid one.
    EXPECT_EQ(t[2].program, -1);
    // A part with only rests keeps its track when another part has notes; a score with nothing but
    // rests is refused, as the error cases show.
    EXPECT_EQ(notesOf(t[2]), (std::vector<N>{{-1, 0, 4}}));
}

TEST(MusicXmlReader, PartsKeepTheirInstrumentAndClefAndFollowTheRepeatsOfAnyPart) {
    // %1 and %2 are still open after measure() has run, because arg does not look for placeholders
    // in the text it puts in. The lambda below fills them for each part.
    const QString measures =
        measure(note("C4", 4) + "<barline><repeat direction=\"backward\"/></barline>", 1,
                "<clef><sign>%1</sign></clef>%2") +
        measure(note("D4", 4));
    // `clefs` is "F" for one staff or "G F" for two. The first sign becomes the main clef; a space
    // in the text adds a second clef, which is F in each case.
    auto part = [&](const char* id, const char* clefs, bool repeat) {
        QString m = measures.arg(QString::fromLatin1(clefs).section(u' ', 0, 0),
                                 QString::fromLatin1(clefs).contains(u' ')
                                     ? QStringLiteral("<clef number=\"2\"><sign>F</sign></clef>")
                                     : QString());
        // Must be the same text as in `measures`, to the letter: remove finds nothing otherwise,
        // and the part would keep its own repeat.
        if (!repeat)
            m.remove(QStringLiteral("<barline><repeat direction=\"backward\"/></barline>"));
        return QStringLiteral("<part id=\"%1\">%2</part>").arg(QLatin1String(id), m);
    };
    const QByteArray xml =
        (QStringLiteral("<score-partwise version=\"4.0\"><part-list>"
                        "<score-part id=\"P1\"><part-name>Tuba</part-name><score-instrument "
                        "id=\"P1-I1\"><instrument-name>Tuba in C</instrument-name>"
                        "</score-instrument></score-part>"
                        "<score-part id=\"P2\"><part-name>Piano</part-name></score-part>"
                        "</part-list>") +
         part("P1", "F", true) + part("P2", "G F", false) + QStringLiteral("</score-partwise>"))
            .toUtf8();
    const MusicXmlRead read = readMusicXml(xml);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_TRUE(read.source.scoreParts);
    // Set because a repeat was followed; the plain score at the end of the test leaves it false.
    EXPECT_TRUE(read.source.repeatsExpanded);
    ASSERT_EQ(read.source.tracks.size(), 2u);
    const auto& t = read.source.tracks;
    EXPECT_EQ(t[0].instrument, "Tuba in C");
    // P1 has the F clef as its first and only clef.
    EXPECT_TRUE(t[0].bassClef);
    EXPECT_EQ(t[1].instrument, "");
    EXPECT_FALSE(t[1].bassClef); // a piano's lower staff does not make it a bass
    // P2 has no repeat sign and still plays its first measure twice. If each part followed only
    // its own signs, P2 would reach D4 at 4 while P1 was still repeating C4.
    for (const MelodyTrack& track : t)
        EXPECT_EQ(notesOf(track), (std::vector<N>{{60, 0, 4}, {60, 4, 4}, {62, 8, 4}}));

    const MusicXmlRead plain = readMusicXml(partwise(measure(note("C4", 4), 1)));
    ASSERT_TRUE(plain.ok);
    EXPECT_FALSE(plain.source.repeatsExpanded);
}

TEST(MusicXmlReader, TimewiseScoreIsReadIntoTheSameParts) {
    // Here measures hold parts and not the other way round. The second measure gives no divisions,
    // so the reader has to carry those of each part, 2 and 1, over from the first.
    const QByteArray xml =
        QStringLiteral(
            "<score-timewise version=\"4.0\"><part-list>"
            "<score-part id=\"P1\"><part-name>Upper</part-name></score-part>"
            "<score-part id=\"P2\"><part-name>Lower</part-name></score-part></part-list>"
            "<measure number=\"1\">"
            "<part id=\"P1\"><attributes><divisions>2</divisions></attributes>%1%2</part>"
            "<part id=\"P2\"><attributes><divisions>1</divisions></attributes>%3</part></measure>"
            "<measure number=\"2\"><part id=\"P1\">%4</part><part id=\"P2\">%5</part></measure>"
            "</score-timewise>")
            .arg(note("E5", 4), note("D5", 4), note("C3", 4), note("C5", 8), note("G2", 4))
            .toUtf8();
    const MusicXmlRead read = readMusicXml(xml);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    ASSERT_EQ(read.source.tracks.size(), 2u);
    // The common base of divisions 2 and 1. The C3 of duration 4 in the lower part is four
    // quarters and therefore 8 ticks, while the E5 of duration 4 in the upper part stays 4.
    EXPECT_EQ(read.source.ticksPerQuarter, 2);
    EXPECT_EQ(read.source.tracks[0].name, "Upper");
    EXPECT_EQ(notesOf(read.source.tracks[0]), (std::vector<N>{{76, 0, 4}, {74, 4, 4}, {72, 8, 8}}));
    EXPECT_EQ(notesOf(read.source.tracks[1]), (std::vector<N>{{48, 0, 8}, {43, 8, 8}}));
}

struct ErrorCase {
    const char* name;
    QByteArray bytes;
    QString message;
    bool prefix = false; // message is the start only: Qt's own words follow
};

// %1 is the line. The bracket stays open here because the parser's own text follows, so this can
// be compared as a beginning only.
const QString kXmlError =
    QStringLiteral("MusicXMLファイルとして読めません。\n（%1行目：XMLとして正しくありません。");

QString unreadable(const QString& what) {
    // The frame around the reader's own messages, with the closing bracket, so these are compared
    // in full.
    return QStringLiteral("MusicXMLファイルとして読めません。\n（%1）").arg(what);
}

TEST(MusicXmlReader, RefusesWhatIsNoScoreWithAMessage) {
    // Each entity holds ten of the one before: `a` is 10 characters, `b` 100, and `g` comes to ten
    // million from a few hundred bytes of file.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "]><score-partwise><work><work-title>&g;</work-title></work></score-partwise>";
    const std::vector<ErrorCase> cases = {
        {"not XML", "MThd\0\0\0\6", kXmlError.arg(1), true},
        {"empty", "", kXmlError.arg(1), true},
        {"cut off", partwise(measure(note("C4", 1), 1)).left(200), kXmlError.arg(3), true},
        {"another kind of XML", "<html><body/></html>",
         unreadable("楽譜（score-partwise）ではありません。最初の要素は「html」です。")},
        {"a score without parts", "<score-partwise><part-list/></score-partwise>",
         unreadable("パート（part）がありません。")},
        {"a score of rests only", partwise(measure(rest(4), 1)), unreadable("音符がありません。")},
        {"divisions of zero", partwise(measure(note("C4", 1), 0, "<divisions>0</divisions>")),
         unreadable("3行目：divisionsの値「0」が正しくありません。")},
        {"a step that is no note name", partwise(measure(note("H4", 1), 1)),
         unreadable("3行目：音の高さ（step・octave）が正しくありません。")},
        {"a negative duration", partwise(measure(note("C4", -1), 1)),
         unreadable("3行目：長さ（duration）の値が正しくありません。")},
        {"a note longer than any song", partwise(measure(note("C4", 1000000000), 1)),
         unreadable("3行目：音の長さが長すぎます。")},
        {"a piece longer than any song",
         partwise(
             measure(QStringLiteral("<forward><duration>150000</duration></forward>").repeated(2) +
                         note("C4", 1),
                     1)),
         unreadable("3行目：曲が長すぎます。")},
        {"a repeat played without end",
         partwise(measure(note("C4", 4) +
                              "<barline><repeat direction=\"backward\" times=\"999999999\"/>"
                              "</barline>",
                          1)),
         unreadable("くり返しをたどると曲が終わりません（10000小節を超えます）。")},
        {"more measures than can be played, with a repeat",
         partwise(measure(note("C4", 4) + kRepeatBack, 1) +
                  QStringLiteral("<measure/>").repeated(10000)),
         unreadable("くり返しを展開すると曲が長すぎます。")},
        {"repeats that make a song longer than any",
         partwise(measure(note("C4", 100000) +
                              "<barline><repeat direction=\"backward\" times=\"3\"/></barline>",
                          1)),
         unreadable("くり返しを展開すると曲が長すぎます。")},
        {"entities that expand without end", laughs, kXmlError.arg(1), true},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MusicXmlRead read = readMusicXml(c.bytes);
        EXPECT_FALSE(read.ok);
        // The wording after the line number is the parser's and not fixed here; the reader's own
        // messages must match to the last character.
        if (c.prefix)
            EXPECT_TRUE(read.error.startsWith(c.message)) << read.error.toStdString();
        else
            EXPECT_EQ(read.error, c.message);
    }
}

// A note holding `levels` nested elements, one start tag a line, inside a score whose
// measure is on line 3: the element at depth d starts on line d - 1.
QByteArray nestedScore(int levels) {
    // Pitch and duration come before the nested elements, so the note is complete without them.
    // The D4 after it shows that reading goes on once the nesting has closed.
    return partwise(measure(QStringLiteral("<note>%1<duration>1</duration>%2%3</note>")
                                    .arg(pitchXml("C4"), QStringLiteral("\n<x>").repeated(levels),
                                         QStringLiteral("</x>").repeated(levels)) +
                                note("D4", 1),
                            1));
}

QByteArray utf16Of(const QByteArray& utf8) {
    // Same change as in the UTF-16 test above: the declaration must agree with the bytes.
    const QString text = QString::fromUtf8(utf8).replace(QLatin1String("encoding=\"UTF-8\""),
                                                         QLatin1String("encoding=\"UTF-16\""));
    // Byte order mark first, then two bytes for each unit. Line breaks are kept, so errors are
    // expected on the same line as in the UTF-8 form.
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

TEST(MusicXmlReader, ElementsNestedTooDeepAreRefusedAtTheFirstOneTooDeep) {
    // score-partwise, part, measure and note are four levels: 96 more reach the bound.
    const QString tooDeep =
        unreadable(u"100行目：要素の入れ子が深すぎます（上限 %1 段）。"_s.arg(kMaxMusicXmlDepth));
    // Puts a DTD subset in square brackets into the document type, with markup of its own inside.
    // It adds no line break, so the line in the expected message remains 100.
    const QByteArray internalSubset =
        QByteArray(nestedScore(97))
            .replace("partwise.dtd\">", "partwise.dtd\" [<!ENTITY x \"x\">]>");
    struct Case {
        const char* name;
        QByteArray xml;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"at the bound", nestedScore(96), true},
        {"one level more", nestedScore(97), false},
        {"a million levels more", nestedScore(1000000), false},
        {"at the bound, in UTF-16", utf16Of(nestedScore(96)), true},
        {"one level more, in UTF-16", utf16Of(nestedScore(97)), false},
        {"one level more, after an internal DTD subset", internalSubset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MusicXmlRead read = readMusicXml(c.xml);
        EXPECT_EQ(read.ok, c.ok) << read.error.toStdString();
        if (c.ok)
            EXPECT_EQ(notesOf(read.source.tracks.at(0)), (std::vector<N>{{60, 0, 1}, {62, 1, 1}}));
        else
            EXPECT_EQ(read.error, tooDeep);
    }
}

TEST(MusicXmlReader, MoreNotesThanAnySongAreRefusedAtTheFirstOneTooMany) {
    // Rests without a length are the shortest notes a file can hold; every note counts,
    // kept or not. The notes stand on line 3; UTF-16 is read without the scan before.
    const auto rests = [](int count) {
        // The last note sounds, since a score of rests only is refused for another reason. It is
        // part of `count`, so there is one rest fewer.
        return partwise(
            measure(QStringLiteral("<note><rest/></note>").repeated(count - 1) + note("C4", 1), 1));
    };
    const QString tooMany =
        unreadable(u"3行目：音符が多すぎます（上限 %1 個）。"_s.arg(kMaxMelodyNotes));
    // The bound itself is still allowed and one more is refused; the pair is tried in UTF-8 and
    // again in UTF-16.
    EXPECT_TRUE(readMusicXml(rests(kMaxMelodyNotes)).ok);
    EXPECT_EQ(readMusicXml(rests(kMaxMelodyNotes + 1)).error, tooMany);
    EXPECT_TRUE(readMusicXml(utf16Of(rests(kMaxMelodyNotes))).ok);
    EXPECT_EQ(readMusicXml(utf16Of(rests(kMaxMelodyNotes + 1))).error, tooMany);
}

TEST(MusicXmlReader, AnExternalEntityIsNeverFetched) {
    // The file names a local file as an entity: its text must not appear anywhere.
    QTemporaryFile secret;
    // The file gets its name when it is opened, so this has to come before fileName() is put into
    // the document.
    ASSERT_TRUE(secret.open());
    secret.write("SECRET-TEXT");
    // The text must be on disk while the score is read. Left in the buffer, it could not turn up
    // in the result and the test would prove nothing.
    secret.flush();
    // The entity is used in the work title, which the reader would otherwise return as the title
    // of the piece. The rest is a complete score with one note.
    const QByteArray xml =
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY e SYSTEM "
                       "\"file://%1\">]><score-partwise><work><work-title>&e;</work-title></work>"
                       "<part-list><score-part id=\"P1\"><part-name>x</part-name></score-part>"
                       "</part-list><part id=\"P1\"><measure><attributes><divisions>1</divisions>"
                       "</attributes><note><pitch><step>C</step><octave>4</octave></pitch>"
                       "<duration>1</duration></note></measure></part></score-partwise>")
            .arg(secret.fileName())
            .toUtf8();
    const MusicXmlRead read = readMusicXml(xml);
    // Whether the score is read or refused is left open; what counts is that the text of the file
    // is in neither the title nor the message.
    EXPECT_FALSE(read.source.title.contains(QLatin1String("SECRET"))) << read.error.toStdString();
    EXPECT_FALSE(read.error.contains(QLatin1String("SECRET")));
}

} // namespace

// Most programs indent their files. What lies between the tags is read as the file has it:
// the words of a lyric, markup with a ">" in it, and the line an error is reported on.
TEST(MusicXmlReader, AnIndentedScoreReadsAsWritten) {
    // The traps: ">" in an attribute value, a comment and a processing instruction, where it ends
    // no tag; a "</note>" inside a comment; a lyric of one space; a lyric broken by comments with
    // a line break between them; and a CDATA section that looks like a tag.
    const QByteArray indented = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<score-partwise version=\"4.0\">\n"
                                "  <part-list>\n"
                                "    <score-part id=\"P1\">\n"
                                "      <part-name> Melody </part-name>\n"
                                "    </score-part>\n"
                                "  </part-list>\n"
                                "  <part id=\"P1\">\n"
                                "    <measure number=\"1\" text='a > b'>\n"
                                "      <attributes>\n"
                                "        <divisions>1</divisions>\n"
                                "      </attributes>\n"
                                "      <!-- a note > </note> -->\n"
                                "      <note>\n"
                                "        <pitch>\n"
                                "          <step>C</step>\n"
                                "          <octave>4</octave>\n"
                                "        </pitch>\n"
                                "        <duration>1</duration>\n"
                                "        <lyric>\n"
                                "          <text> </text>\n"
                                "        </lyric>\n"
                                "      </note>\n"
                                "      <?app > ?>\n"
                                "      <note>\n"
                                "        <pitch><step>D</step><octave>4</octave></pitch>\n"
                                "        <duration>1</duration>\n"
                                "        <lyric><text>a<!-- -->\n   <!-- -->b</text></lyric>\n"
                                "      </note>\n"
                                "      <note>\n"
                                "        <pitch><step>E</step><octave>4</octave></pitch>\n"
                                "        <duration>1</duration>\n"
                                "        <lyric><text><![CDATA[ <c> ]]></text></lyric>\n"
                                "      </note>\n"
                                "    </measure>\n"
                                "  </part>\n"
                                "</score-partwise>\n";
    const MusicXmlRead read = readMusicXml(indented);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    ASSERT_EQ(read.source.tracks.size(), 1u);
    // Spaces around a part name are dropped, unlike those in the words of a lyric below.
    EXPECT_EQ(read.source.tracks[0].name, u"Melody");
    // The single space is a lyric of its own and not indentation. The pieces around the two
    // comments join into one text with the line break and its three spaces kept, and the CDATA
    // content comes through with its brackets and spaces.
    const std::vector<N> expected = {
        {60, 0, 1, u" "_s}, {62, 1, 1, u"a\n   b"_s}, {64, 2, 1, u" <c> "_s}};
    EXPECT_EQ(notesOf(read.source.tracks[0]), expected);

    // The note is refused where it ends, on the line of the file.
    QByteArray wrong = indented;
    // The replacement has the same length and no line break, so the lines stay where they were.
    wrong.replace("<step>E</step>", "<step>H</step>");
    // Starts looking at the changed step, because two notes and a comment before it also contain
    // "</note>".
    const qsizetype end = wrong.indexOf("</note>", wrong.indexOf("<step>H"));
    const int line = int(wrong.left(end).count('\n')) + 1;
    const MusicXmlRead refused = readMusicXml(wrong);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(
        refused.error,
        unreadable(
            QStringLiteral("%1行目：音の高さ（step・octave）が正しくありません。").arg(line)));
}
