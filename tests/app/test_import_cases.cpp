// Songs as other programs write them, imported through the window: which track or part
// the dialog preselects, what the score becomes, what the status bar says.
#include "app/importcommands.h"
#include "app/trackdialog.h"
#include "interchange/melodytext.h"
#include "interchange/smfbytes.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace kelvitan;
using namespace kelvitan::test;

// Texts shown as text when a comparison fails.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed assertion ends this helper and not the calling test, which then goes on without the
    // file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- MIDI files

QByteArray text(int type, const QByteArray& t) {
    // Builds a MIDI meta event: 0xFF, the type, the length as a variable-length number, then the
    // bytes. Type 0x03 with "Song" gives FF 03 04 and the four letters. The tests use 0x03 for
    // track names and 0x01 for free text.
    return raw({0xFF, type}) + vlq(static_cast<quint32>(t.size())) + t;
}

// Adds a note-on and its note-off at absolute ticks. Channels count from 0 here, so channel 3 is
// the one the dialog shows as 4. The list isn't kept in time order: a later call may add an
// earlier event.
void addNote(std::vector<At>& events, int channel, quint32 at, quint32 length, int pitch) {
    events.push_back({at, raw({0x90 | channel, pitch, 100})});
    events.push_back({at + length, raw({0x80 | channel, pitch, 0})});
}

// Format 0, one track name for all: strummed guitar chords (the most notes), a bass, the
// tune on a flute, drums.
QByteArray formatZeroSong() {
    std::vector<At> e = {
        {0, text(0x03, "Song")}, {0, raw({0xC0, 25})}, {0, raw({0xC1, 33})}, {0, raw({0xC3, 73})}};
    // Three notes on each of 64 beats make 192 guitar notes against 32 for the tune, so picking
    // the track with the most notes would pick the wrong one.
    for (quint32 beat = 0; beat < 64; ++beat) {
        // The strings start 10 ticks apart, so a chord's notes fall at 0, 10 and 20 past the beat,
        // with pitches 55, 59 and 62.
        for (int k = 0; k < 3; ++k)
            addNote(e, 0, beat * 480 + 10 * k, 400, 55 + (k == 0 ? 0 : k == 1 ? 4 : 7));
        // Channel 9, counted from 0, is the percussion channel of General MIDI, where the pitch
        // names a drum.
        addNote(e, 9, beat * 480, 100, 36);
    }
    for (quint32 beat = 0; beat < 32; ++beat) {
        addNote(e, 1, beat * 960, 900, 40 + int(beat % 2) * 7);
        // The pitches run 72, 74, 76 and start over, which is the C5 to E5 range the dialog is
        // expected to show. A length of 960 ticks at 480 per quarter is a half note, and the notes
        // touch, so no rests are expected.
        addNote(e, 3, beat * 960, 960, 72 + int(beat % 3) * 2);
    }
    return header(0, 1, 480) + track(timeline(e) + endOfTrack());
}

// A .kar file: the karaoke headers, a words track, and a note track with texts of its own.
QByteArray karaokeSong() {
    // This first track has neither notes nor words, just texts that start with "@". None of them
    // may turn up as lyrics.
    const std::vector<At> first = {{0, text(0x01, "@KMIDI KARAOKE FILE")},
                                   {0, text(0x01, "@V0100")},
                                   {0, text(0x01, "@IKelvitan test")}};
    // Words sit at ticks 0, 480 and 960, where the note track has its three notes. The first @T
    // line is expected as the title, not the second, and the backslash before さ must not reach the
    // lyric.
    const std::vector<At> words = {
        {0, text(0x03, "Words")},           {0, text(0x01, "@LJAPN")},
        {0, text(0x01, cp932("@Tさくら"))}, {0, text(0x01, "@Tsong")},
        {0, text(0x01, cp932("\\さ"))},     {480, text(0x01, cp932("く"))},
        {960, text(0x01, cp932("ら"))}};
    // The note track's own texts lie at tick 0, just like the first syllable, so the import has to
    // prefer the words track over them.
    std::vector<At> notes = {
        {0, text(0x03, "note track")}, {0, text(0x01, "note track")}, {0, text(0x01, "0 sharps")}};
    // Three quarters at pitches 72, 74 and 76, one for each syllable.
    for (quint32 i = 0; i < 3; ++i)
        addNote(notes, 0, i * 480, 480, 72 + 2 * int(i));
    return header(1, 3, 480) + track(timeline(first) + endOfTrack()) +
           track(timeline(words) + endOfTrack()) + track(timeline(notes) + endOfTrack());
}

// ---- MusicXML scores

struct XmlPart {
    // Part and instrument names are read as UTF-8 because some hold signs such as ♭.
    XmlPart(const char* partName, const QString& quarters, const char* clefSign = "G",
            const char* instrumentName = "")
        : name(QString::fromUtf8(partName)), notes(quarters), clef(QString::fromLatin1(clefSign)),
          instrument(QString::fromUtf8(instrumentName)) {}
    QString name;
    QString notes;      // "C5 D5 ..." quarters, four to a measure
    QString clef;       // the sign of its clef
    QString instrument; // the score's instrument name, the part's name when empty
};

// Takes one letter and the octave, so "C5" becomes step C and octave 5; accidentals can't be
// written this way. Whatever is in extra, such as a lyric, goes just before the closing tag.
QString noteXml(const QString& note, const QString& extra) {
    return QStringLiteral("<note><pitch><step>%1</step><octave>%2</octave></pitch>"
                          "<duration>1</duration><voice>1</voice><type>quarter</type>%3</note>")
        .arg(note.left(1), note.mid(1), extra);
}

QByteArray scoreOf(const std::vector<XmlPart>& parts) {
    QString list, body;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        // Ids start at P1 and have to match between the part list and the part bodies, as that is
        // how MusicXML ties a name to its notes.
        const QString id = QStringLiteral("P%1").arg(p + 1);
        const QString instrument =
            parts[p].instrument.isEmpty() ? parts[p].name : parts[p].instrument;
        // The three values are filled in by one call, which replaces the markers in a single pass,
        // so a name that contained a marker would not be expanded again.
        list += QStringLiteral("<score-part id=\"%1\"><part-name>%2</part-name>"
                               "<score-instrument id=\"%1-I1\"><instrument-name>%3"
                               "</instrument-name></score-instrument></score-part>")
                    .arg(id, parts[p].name, instrument);
        body += QStringLiteral("<part id=\"%1\">").arg(id);
        const QStringList notes = parts[p].notes.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < notes.size(); ++i) {
            // Every fourth note opens a measure. Note 0 opens measure 1 with the divisions and the
            // clef; note 4 closes it and opens measure 4 / 4 + 1 = 2.
            if (i % 4 == 0) {
                body += i == 0 ? QStringLiteral("<measure number=\"1\"><attributes><divisions>1"
                                                "</divisions><clef><sign>%1</sign></clef>"
                                                "</attributes>")
                                     .arg(parts[p].clef)
                               : QStringLiteral("</measure><measure number=\"%1\">").arg(i / 4 + 1);
            }
            body += noteXml(notes[i], {});
        }
        // Closes the last open measure, so a part needs at least one note for the XML to be well
        // formed.
        body += QStringLiteral("</measure></part>");
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise "
                          "version=\"4.0\"><part-list>%1</part-list>%2</score-partwise>")
        .arg(list, body)
        .toUtf8();
}

// One part of whole notes in measures given as written: bar lines and notes.
QByteArray melodyOf(const QStringList& measures) {
    // The measures are put in as given and numbered from 1. The first also carries the divisions,
    // where 1 means that a duration of 1 is a quarter, so the notes from noteXml fit without
    // change.
    QString body;
    for (qsizetype i = 0; i < measures.size(); ++i)
        body +=
            QStringLiteral("<measure number=\"%1\">%2%3</measure>")
                .arg(i + 1)
                .arg(i == 0 ? QStringLiteral("<attributes><divisions>1</divisions></attributes>")
                            : QString(),
                     measures[i]);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise "
                          "version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Melody"
                          "</part-name></score-part></part-list><part id=\"P1\">%1</part>"
                          "</score-partwise>")
        .arg(body)
        .toUtf8();
}

// The syllabic value is one of "single", "begin", "middle" and "end", and it tells whether the
// word goes on with the next note.
QString lyric(int verse, const QString& syllabic, const QString& words) {
    return QStringLiteral("<lyric number=\"%1\"><syllabic>%2</syllabic><text>%3</text></lyric>")
        .arg(verse)
        .arg(syllabic, words);
}

// Changes just the duration to 4 quarters. The written type stays "quarter", so the expected whole
// notes in the records also show that length is read from the duration.
QString whole(const QString& note, const QString& extra = {}) {
    return noteXml(note, extra)
        .replace(QLatin1String("<duration>1</duration>"), QLatin1String("<duration>4</duration>"));
}

const QString kForward = QStringLiteral("<barline><repeat direction=\"forward\"/></barline>");
// The callers use "start" before an ending's notes and "stop" or "discontinue" after them. The
// number tells in which pass the measure is played.
QString ending(int number, const char* type) {
    return QStringLiteral("<barline><ending number=\"%1\" type=\"%2\"/></barline>")
        .arg(number)
        .arg(QLatin1String(type));
}
const QString kBackward = QStringLiteral("<barline><repeat direction=\"backward\"/></barline>");

// ---- the window

struct Shown {
    QString title;
    QStringList headers;
    QString selected; // the preselected row, its cells joined by "|"
};

// Adds a folder for the song files to the window fixture, with readers for the parts of the window
// that the cases compare.
struct CaseFixture : WindowFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString status() const { return window->statusbar()->currentMessage(); }
    // What the track dialog shows when the import opens it; it is then accepted as shown.
    void watchDialog(Shown& shown) {
        // Has to be called before the file is opened: the ticks that find the dialog come while it
        // is open, when the test itself can't act. The result is written through the reference, so
        // shown must live as long as the timer may fire.
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, &shown] {
            auto* d = window->findChild<TrackDialog*>();
            // The dialog may not exist yet or may not be on screen, so the next tick tries again.
            // A song without a dialog leaves shown as it was.
            if (!d || !d->isVisible())
                return;
            // Stopped before the dialog is accepted, so that no further tick fills shown a second
            // time. Deletion is left to the event loop because this code runs inside the timer's
            // own signal.
            timer->stop();
            timer->deleteLater();
            shown.title = d->windowTitle();
            for (int c = 0; c < d->list()->columnCount(); ++c)
                shown.headers << d->list()->horizontalHeaderItem(c)->text();
            // The row is -1 when nothing is selected. The cells are then skipped and "-" is
            // recorded, which differs from the empty text left when no dialog came.
            const int row = d->list()->currentRow();
            QStringList cells;
            for (int c = 0; row >= 0 && c < d->list()->columnCount(); ++c)
                cells << d->list()->item(row, c)->text();
            shown.selected = row >= 0 ? cells.join(u'|') : QStringLiteral("-");
            // Takes the preselected row unchanged, so the imported score shows what a user gets by
            // just confirming.
            d->accept();
        });
        timer->start();
    }
    QString records() const {
        std::vector<FumenData> out;
        // Notes are numbered from 1 up to and including onpusu; index 0 is not read.
        for (int i = 1; i <= window->score().onpusu; ++i)
            out.push_back(window->score().fumen.at(i));
        return recordsText(out);
    }
};

// The last column's check boxes say which tracks play along; the melody's is unchecked.
const QStringList kTrackHeaders = {"トラック名", "チャンネル", "音色", "音符数", "音域", "伴奏"};
// Parts have an instrument column where tracks have a channel and a sound, so their table is one
// column shorter.
const QStringList kPartHeaders = {"パート名", "楽器", "音符数", "音域", "伴奏"};

} // namespace

TEST(ImportCases, EachSongImportsWithItsMelodyWordsAndRepeats) {
    // One song with what the import should make of it, from the dialog to the status bar. Leaving
    // dialog empty says that the import must not ask.
    struct Case {
        const char* file;
        QByteArray bytes;
        Shown dialog; // nothing when there is one candidate only
        QString records;
        QString title;
        QString status;
    };
    const std::vector<Case> cases = {
        {"four.mid",
         formatZeroSong(),
         {"トラックの選択", kTrackHeaders, "チャンネル 4・パイプ|4|パイプ (74)|32|C5～E5|"},
         "E02 T02 U02 E02 T02 U02 E02 T02 U02 E02 T02 U02 E02 T02 U02 E02 T02 U02 E02 T02 U02 "
         "E02 T02 U02 E02 T02 U02 E02 T02 U02 E02 T02",
         "Song",
         "「four.mid」を読み込みました（チャンネル 4・パイプ、32音符）。伴奏: 3トラック。"},
        {"fugue.musicxml",
         scoreOf({{"Violin I", "E5 D5 C5 D5 E5 E5 E5 D5", "G", "Violin"},
                  {"Violin II", QStringLiteral("C5 B4 A4 B4 ").repeated(6)},
                  {"Viola", "E4 F4 G4 F4 E4 F4 G4 F4"},
                  {"Violoncello", "C3 G2 C3 G2 C3 G2 C3 G2", "F"}}),
         {"パートの選択", kPartHeaders, "Violin I|Violin|8|C5～E5|"},
         "U04 T04 E04 T04 U04 U04 U04 T04",
         "fugue",
         "「fugue.musicxml」を読み込みました（Violin I、8音符）。伴奏: 3トラック。"},
        {"quartet.musicxml",
         scoreOf({{"Trumpet in B♭ 1", "C5 D5 E5 D5", "G", "B♭ Trumpet"},
                  {"Trumpet in B♭ 2", "G4 A4 B4 A4"},
                  {"Horn in F", "E4 F4 G4 F4"},
                  {"Tuba", QStringLiteral("C3 E3 G3 E3 ").repeated(6), "F"}}),
         {"パートの選択", kPartHeaders, "Trumpet in B♭ 1|B♭ Trumpet|4|C5～E5|"},
         "E04 T04 U04 T04",
         "quartet",
         "「quartet.musicxml」を読み込みました（Trumpet in B♭ 1、4音符）。"
         "伴奏: 3トラック。"},
        {"repeats.musicxml",
         melodyOf({kForward + whole("C5", lyric(1, "single", "は") + lyric(2, "single", "な")),
                   ending(1, "start") + whole("D5") + ending(1, "stop") + kBackward,
                   ending(2, "start") + whole("E5") + ending(2, "discontinue"), whole("C5")}),
         {},
         "E01[は] T01 E01[な] U01 E01",
         "repeats",
         "「repeats.musicxml」を読み込みました（Melody、5音符）。くり返しを展開しました。"},
        {"song.kar",
         karaokeSong(),
         {},
         "E04[さ] T04[く] U04[ら]",
         "さくら",
         "「song.kar」を読み込みました（note track、3音符）。"},
        {"south.musicxml",
         melodyOf({noteXml("C5", lyric(1, "begin", "So")) + noteXml("D5", lyric(1, "end", "uth")) +
                   noteXml("E5", lyric(1, "begin", "ka")) + noteXml("C5", lyric(1, "end", "ze"))}),
         {},
         "E04[So-] T04[uth] U04[ka-] E04[ze]",
         "south",
         "「south.musicxml」を読み込みました（Melody、4音符）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new window for each song, so that neither score, title nor status can be left over
        // from the one before.
        CaseFixture f;
        f.start();
        writeFile(f.path(c.file), c.bytes);
        Shown shown;
        f.watchDialog(shown);
        f.window->openFile(f.path(c.file));
        EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();
        // For a song with one candidate both sides are still empty, which fails if a dialog did
        // come up.
        EXPECT_EQ(shown.title, c.dialog.title);
        EXPECT_EQ(shown.headers, c.dialog.headers);
        EXPECT_EQ(shown.selected, c.dialog.selected) << shown.selected.toStdString();
        EXPECT_EQ(f.records(), c.records) << f.records().toStdString();
        EXPECT_EQ(f.window->nametext()->text(), c.title);
        EXPECT_EQ(f.status(), c.status) << f.status().toStdString();
    }
}

TEST(ImportCases, ASplitWordComesBackWholeFromAMusicXmlExport) {
    CaseFixture f;
    f.start();
    writeFile(
        f.path("south.musicxml"),
        melodyOf({noteXml("C5", lyric(1, "begin", "So")) + noteXml("D5", lyric(1, "middle", "u")) +
                  noteXml("E5", lyric(1, "end", "th")) + noteXml("C5", lyric(1, "single", "a"))}));
    f.window->openFile(f.path("south.musicxml"));
    const QString before = f.records();
    // A syllable that goes on, whether it begins the word or stands in its middle, is kept with a
    // trailing "-"; the end of a word and a single one have none. An assertion, because the rest
    // of the test compares with this text.
    ASSERT_EQ(before, "E04[So-] T04[u-] U04[th] E04[a]");

    // The path is queued before the export is triggered, as the chooser stands in for the file
    // dialog.
    f.chooser.paths.push_back(f.path("out.musicxml"));
    f.window->imports().xmlexport()->trigger();
    const QByteArray written = readAll(f.path("out.musicxml"));
    // The "-" must turn back into the syllabic tag. The blanks belong to the match, so a change in
    // the writer's indentation needs a change here.
    EXPECT_TRUE(written.contains("<syllabic>begin</syllabic>\n          <text>So</text>"))
        << written.toStdString();
    EXPECT_FALSE(written.contains("So-"));

    // Importing the program's own export must give the same notes and syllables, which closes the
    // round trip.
    f.window->openFile(f.path("out.musicxml"));
    EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();
    EXPECT_EQ(f.records(), before);
}

TEST(ImportCases, ASongLongerThanAScoreOnceItsRepeatsArePlayedIsCutAsUsual) {
    CaseFixture f;
    f.start();
    // 150 measures of 4 quarters are 600 notes, which fits a score by itself.
    QStringList measures(150, noteXml("C5", {}).repeated(4));
    // A backward repeat without a forward one goes back to the beginning, so the song plays 2 ×
    // 600 = 1200 notes and passes the limit of 1000.
    measures.back() += kBackward;
    writeFile(f.path("long.musicxml"), melodyOf(measures));
    f.window->openFile(f.path("long.musicxml"));
    // Exactly one report, though the cut falls in the middle of the second pass.
    EXPECT_EQ(f.prompter.reports, QStringList{"音符数が１０００をこえました。"});
    EXPECT_EQ(f.window->score().onpusu, 1000);
    // The status names both the expanded repeats and the cut, and it gives the count after
    // cutting, not the 1200 played.
    EXPECT_EQ(f.status(),
              "「long.musicxml」を読み込みました（Melody、1000音符）。くり返しを展開しまし"
              "た。１０００音符で切りました。")
        << f.status().toStdString();
}
