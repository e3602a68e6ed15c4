// Files of a real notation program: MuseScore 3 writes MusicXML that is read here, and reads
// (and plays, as MIDI) what is written here. Skipped where MuseScore 3 is not installed.
#include "interchange/melodychoice.h"
#include "interchange/musicxmlwriter.h"
#include "interchange/mxlcontainer.h"
#include "musicxml_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvitan;
using namespace Qt::StringLiterals;

namespace {

// Sends scores through an installed mscore3 and checks what comes back. SetUp finds the program,
// convert runs it on files in a temporary folder, and readFile hands the bytes of a result to the
// reader. Two tests convert demo scores and read them; the others write a melody built in memory
// with writeMusicXml, have it converted, and read the new MusicXML or list the notes of the MIDI
// file with a Python script. Files may count a quarter in different ticks, so times are brought to
// one tick base before they are compared.
class MuseScore : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = QStandardPaths::findExecutable(QStringLiteral("mscore3"));
        // A skip here leaves SetUp at once, and the test body is then not run, so convert can
        // count on program_ being set.
        if (program_.isEmpty())
            GTEST_SKIP() << "mscore3 is not installed";
        // Without a folder on disk, path() would give names that cannot be written; a fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(dir_.isValid());
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // mscore3 -o out in, with its settings in a folder of its own so that runs side by side
    // do not share them.
    void convert(const QString& in, const QString& out) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform plugin of Qt lets the program start on a machine without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* var :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), path(QStringLiteral("home")));
        // The folder must exist before the program starts. mkpath succeeds when it is already
        // there, so a test may call convert several times.
        QDir().mkpath(path(QStringLiteral("home")));
        p.setProcessEnvironment(env);
        // Error output is joined to standard output so that readAll in the messages below shows
        // both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program_, {QStringLiteral("-o"), out, in});
        // Waits up to three minutes. The result is also false when the program could not be
        // started. ASSERT leaves only convert, not the test that called it, so the caller still
        // goes on to read the output file.
        ASSERT_TRUE(p.waitForFinished(180000)) << "mscore3 did not finish";
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        // A zero exit code alone does not show that a score was written. The message can still
        // read the program's output, because the readAll of the line above runs only if that check
        // fails.
        ASSERT_TRUE(QFile::exists(out)) << p.readAll().toStdString();
    }

    MusicXmlRead readFile(const QString& name) {
        QFile f(name);
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. If the
        // file cannot be opened, the reader gets empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        // The name is not passed on, so plain and compressed files have to be told apart by their
        // bytes.
        return readMusicXmlFile(f.readAll());
    }

    QString program_;
    // Deleted with its contents when the fixture is destroyed. Each test gets a new fixture, so
    // the song.musicxml of two tests never meet.
    QTemporaryDir dir_;
};

// The notes up to the first `count` that sound, with times in ticks of `tpq`.
std::vector<N> firstNotes(const MelodySource& src, std::size_t track, std::size_t count, int tpq) {
    std::vector<N> notes = rescaled(notesOf(src.tracks.at(track)), src.ticksPerQuarter, tpq);
    // A negative pitch is a rest. Only the rests at the start are dropped, and onsets stay counted
    // from the start of the piece: a part entering after two and a half 4/4 bars has its first
    // note at 40 when tpq is 4.
    const auto first =
        std::find_if(notes.begin(), notes.end(), [](const N& n) { return n.pitch >= 0; });
    notes.erase(notes.begin(), first);
    // The smaller of the two sizes, because resize would otherwise fill up with default notes.
    // Rests after the first sounding note count towards `count`.
    notes.resize(std::min(notes.size(), count));
    return notes;
}

TEST_F(MuseScore, ItsExportOfTheDemoFugueImportsWithItsParts) {
    const QStringList demos =
        QDir(QStringLiteral("/usr/share")).entryList({QStringLiteral("mscore3*")}, QDir::Dirs);
    QString demo;
    // The folder name may carry more than "mscore3", so each match is tried. The loop does not
    // stop at a hit: with several installations the last one is used.
    for (const QString& d : demos)
        if (QFile::exists(QStringLiteral("/usr/share/%1/demos/Fugue_1.mscx").arg(d)))
            demo = QStringLiteral("/usr/share/%1/demos/Fugue_1.mscx").arg(d);
    if (demo.isEmpty())
        GTEST_SKIP() << "the demo scores of MuseScore 3 are not installed";

    // The same expectations hold for the plain file and for the compressed one.
    for (const QString& name : {u"fugue.musicxml"_s, u"fugue.mxl"_s}) {
        SCOPED_TRACE(name.toStdString());
        convert(demo, path(name));
        const MusicXmlRead read = readFile(path(name));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const MelodySource& src = read.source;
        EXPECT_EQ(src.title, "Fugue #1");
        EXPECT_EQ(src.keyFifths, -1);
        // Must be fatal: the lines below index tracks up to 3.
        ASSERT_EQ(src.tracks.size(), 4u);
        EXPECT_EQ(src.tracks[0].name, "Violin I");
        // Programs count from 0 here, so General MIDI's violin, number 41, is 40.
        EXPECT_EQ(src.tracks[0].program, 40);
        EXPECT_EQ(src.tracks[3].name, "Violoncello");
        // Second violin opens with the subject in sixteenths (tick = a sixteenth here).
        EXPECT_EQ(firstNotes(src, 1, 12, 4), (std::vector<N>{{62, 0, 1},
                                                             {61, 1, 1},
                                                             {62, 2, 1},
                                                             {64, 3, 1},
                                                             {65, 4, 1},
                                                             {64, 5, 1},
                                                             {65, 6, 1},
                                                             {67, 7, 1},
                                                             {69, 8, 2},
                                                             {62, 10, 1},
                                                             {65, 11, 1},
                                                             {70, 12, 1}}));
        // The first violin answers after two and a half bars of rest.
        EXPECT_EQ(firstNotes(src, 0, 3, 4),
                  (std::vector<N>{{69, 40, 1}, {67, 41, 1}, {69, 42, 1}}));
    }
}

// A demo score of MuseScore 3, empty when it is not installed.
QString demoScore(const QString& name) {
    for (const QString& d :
         QDir(QStringLiteral("/usr/share")).entryList({QStringLiteral("mscore3*")}, QDir::Dirs)) {
        const QString path = QStringLiteral("/usr/share/%1/demos/%2").arg(d, name);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Pitch and onset of every note, in quarters of `tpq` ticks.
std::vector<std::pair<int, long long>> onsets(const MelodyTrack& track, int from, int tpq) {
    std::vector<std::pair<int, long long>> out;
    // Multiplying before the division keeps the fraction: with from = 480 and tpq = 4, onset 720
    // becomes 2880 / 480 = 6. What is finer than a tick of `tpq` is cut off.
    for (const MelodyNote& n : track.notes)
        if (n.pitch >= 0)
            out.emplace_back(n.pitch, n.onset * tpq / from);
    return out;
}

TEST_F(MuseScore, ItsDemoScoresPreselectTheirFirstPartAndPlayTheirDalSegnoAlCoda) {
    struct Case {
        const char* demo;
        const char* melody; // the part preselected
    };
    const std::vector<Case> cases = {
        {"Fugue_1.mscx", "Violin I"},
        {"Dynamic_Strings.mscx", "Violin"},
        {"Brassed_Up.mscx", "B♭ Trumpet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.demo);
        const QString demo = demoScore(QString::fromLatin1(c.demo));
        // The skip ends the whole test, so the check of the jumps further down runs only when each
        // of the three scores was found.
        if (demo.isEmpty())
            GTEST_SKIP() << "the demo scores of MuseScore 3 are not installed";
        // The extension is added to the full demo name, giving for example
        // Brassed_Up.mscx.musicxml, the name opened again after the loop.
        const QString out = path(QString::fromLatin1(c.demo) + u".musicxml"_s);
        convert(demo, out);
        const MusicXmlRead read = readFile(out);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const int chosen = chooseMelodyTrack(read.source);
        // Fatal, because `chosen` is the index used for the label on the next line.
        ASSERT_EQ(chosen, 0);
        EXPECT_EQ(trackLabel(read.source, chosen), QString::fromUtf8(c.melody));
    }

    // Brassed Up, in 2/2: segno at measure 5, To Coda at 11, D.S. at 20, the coda from 21 to
    // 27. Played: 1-20, 5-11, 21-27; the same notes as the score without its jumps, moved.
    QFile f(path(u"Brassed_Up.mscx.musicxml"_s));
    // The loop above left this file in the temporary folder when it converted its last case.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray played = f.readAll();
    QString marksRemoved = QString::fromUtf8(played);
    // Takes out only <sound> elements that hold one of the four jump marks as their single
    // attribute; others, such as a tempo, stay. Both texts then have the same notes and measures,
    // and differ in the order they are played.
    marksRemoved.remove(QRegularExpression(QStringLiteral("<sound (segno|tocoda|dalsegno|coda)=") +
                                           QStringLiteral("\"[^\"]*\"/>")));
    ASSERT_NE(marksRemoved.size(), played.size());
    const MusicXmlRead asPlayed = readMusicXml(played);
    const MusicXmlRead asWritten = readMusicXml(marksRemoved.toUtf8());
    ASSERT_TRUE(asPlayed.ok && asWritten.ok);
    EXPECT_TRUE(asPlayed.source.repeatsExpanded);
    EXPECT_FALSE(asWritten.source.repeatsExpanded);
    const int tpq = 4; // a sixteenth
    // A 2/2 measure holds four quarters, so it is 16 ticks long.
    const long long bar = 4 * tpq;
    for (std::size_t part = 0; part < asPlayed.source.tracks.size(); ++part) {
        SCOPED_TRACE(part);
        std::vector<std::pair<int, long long>> expected;
        long long at = 0;
        const auto written =
            onsets(asWritten.source.tracks[part], asWritten.source.ticksPerQuarter, tpq);
        // First and last measure of each stretch played, counted from 1 and both included.
        for (const auto& [first, last] : {std::pair{1, 20}, {5, 11}, {21, 27}}) {
            // Copies the notes of one stretch and moves them to where it is played. The second
            // stretch takes written ticks 64 up to but not including 176 and starts at 320, after
            // 20 measures; the third starts at 432, so a note written at 320, in measure 21, is
            // expected at 432.
            for (const auto& [pitch, onset] : written)
                if (onset >= (first - 1) * bar && onset < last * bar)
                    expected.emplace_back(pitch, onset - (first - 1) * bar + at);
            // Added only after the stretch is copied, since `at` is the start of the current
            // stretch.
            at += (last - first + 1) * bar;
        }
        EXPECT_EQ(onsets(asPlayed.source.tracks[part], asPlayed.source.ticksPerQuarter, tpq),
                  expected);
    }
}

TEST_F(MuseScore, KeepsAWordSplitOverNotesWhole) {
    MelodySource src;
    src.ticksPerQuarter = 480;
    MelodyTrack track;
    track.name = u"歌"_s;
    // A hyphen at the end says that the word goes on in the next note: "So-" and "uth" are one
    // word, "wind" is another. These hyphens must survive the round trip.
    const char16_t* words[] = {u"So-", u"uth", u"wind", u"ka-", u"ze-", u"ga"};
    for (int i = 0; i < 6; ++i)
        track.notes.push_back({i * 480LL, 480, 67 + i, QString::fromUtf16(words[i])});
    src.tracks.push_back(track);
    QFile out(path(u"words.musicxml"_s));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeMusicXml(src));
    // Closing writes out what is still buffered; the other program would otherwise find an
    // incomplete file.
    out.close();
    convert(out.fileName(), path(u"again.musicxml"_s));
    const MusicXmlRead read = readFile(path(u"again.musicxml"_s));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    QStringList back;
    // Six quarters leave the second 4/4 measure half full, so rests may follow the last note; they
    // have no words and are passed over.
    for (const MelodyNote& n : read.source.tracks.at(0).notes)
        if (n.pitch >= 0)
            back << n.lyric;
    EXPECT_EQ(back.join(u' '), "So- uth wind ka- ze- ga");
}

constexpr int kTpq = 480;

// A melody the editor can make: every kind of length, rests, a tie over bar lines, a flat
// the key has, a written flat and a sharp, words in Japanese.
MelodySource song() {
    struct X {
        int pitch;
        long long length;
        const char16_t* lyric;
        // Set where the pitch is to be spelled with a flat that the key does not give: 63 as E
        // flat, 71 as C flat. The B flat, 70, leaves it false because one flat in the key already
        // implies it.
        bool flat;
    };
    // Lengths are in ticks of 480 to the quarter. The notes that cross a 4/4 bar line are 67 (from
    // 1440), 70 (from 3360), 72 (from 4320) and 60 (from 7200). The lengths add up to 11040, which
    // is inside a measure.
    const X xs[] = {{65, 480, u"う", false}, {65, 480, u"さ", false}, {65, 480, u"ぎ", false},
                    {67, 720, u"お", false}, {69, 240, u"い", false}, {67, 480, u"し", false},
                    {69, 480, u"か", false}, {70, 960, u"の", false}, {72, 1920, u"や", false},
                    {-1, 480, u"", false},   {63, 240, u"ま", true},  {66, 240, u"", false},
                    {60, 1440, u"", false},  {-1, 960, u"", false},   {74, 360, u"こ", false},
                    {76, 120, u"ぶ", false}, {77, 180, u"な", false}, {79, 60, u"", false},
                    {81, 90, u"", false},    {82, 30, u"", false},    {84, 120, u"", false},
                    {71, 480, u"", true}};
    MelodySource src;
    src.ticksPerQuarter = kTpq;
    src.title = u"ふるさと"_s;
    src.tempoBpm = 96;
    src.keyFifths = -1;
    MelodyTrack track;
    track.name = u"歌"_s;
    track.program = 73;
    long long onset = 0;
    // Each onset is the sum of the lengths before it, so the melody has neither gaps nor overlaps;
    // silence has to be given as a rest.
    for (const X& x : xs) {
        track.notes.push_back({onset, x.length, x.pitch, QString::fromUtf16(x.lyric), x.flat});
        onset += x.length;
    }
    src.tracks.push_back(track);
    return src;
}

TEST_F(MuseScore, ReadsTheExportAsTheSameMelody) {
    const MelodySource src = song();
    QFile out(path(QStringLiteral("song.musicxml")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeMusicXml(src));
    out.close();
    const long long end = src.tracks[0].notes.back().onset + src.tracks[0].notes.back().length;

    // MuseScore's own MusicXML of what it read, plain and compressed.
    for (const QString& name : {u"again.musicxml"_s, u"again.mxl"_s}) {
        SCOPED_TRACE(name.toStdString());
        convert(out.fileName(), path(name));
        const MusicXmlRead read = readFile(path(name));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.source.title, src.title);
        EXPECT_EQ(read.source.tempoBpm, src.tempoBpm);
        EXPECT_EQ(read.source.keyFifths, src.keyFifths);
        ASSERT_EQ(read.source.tracks.size(), 1u);
        EXPECT_EQ(read.source.tracks[0].program, 73);
        // MuseScore completes the last measure with a rest of its own.
        std::vector<N> back =
            rescaled(notesOf(read.source.tracks[0]), read.source.ticksPerQuarter, kTpq);
        // back() on an empty vector is undefined, hence the fatal check.
        ASSERT_FALSE(back.empty());
        // The song ends at 11040, which is 1440 into its measure, so the added rest is 480 long.
        // This works only while song() does not end on a bar line: the formula would then ask for
        // a full measure of rest.
        EXPECT_EQ(back.back(), (N{-1, end, 1920 - end % 1920}));
        back.pop_back();
        EXPECT_EQ(back, notesOf(src.tracks[0]));
    }
}

TEST_F(MuseScore, PlaysTheExportWithTheSameNotesAndOnsets) {
    // execute gives the exit code, or a negative number when Python cannot be started, so either a
    // missing Python or a missing module skips the test.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import mido")}) != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const MelodySource src = song();
    QFile out(path(QStringLiteral("song.musicxml")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeMusicXml(src));
    out.close();
    convert(out.fileName(), path(QStringLiteral("song.mid")));

    QProcess py;
    // The script prints the ticks per quarter, then one line for each note: onset, pitch, end.
    // MIDI times are differences, so it adds them up in each track. A note_on with velocity 0
    // counts as the end of a note, as MIDI defines it.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import mido, sys\n"
                             "m = mido.MidiFile(sys.argv[1])\n"
                             "print(m.ticks_per_beat)\n"
                             "for tr in m.tracks:\n"
                             "    t = 0\n"
                             "    on = {}\n"
                             "    for e in tr:\n"
                             "        t += e.time\n"
                             "        if e.type == 'note_on' and e.velocity > 0:\n"
                             "            on[e.note] = t\n"
                             "        elif e.type in ('note_on', 'note_off') and e.note in on:\n"
                             "            print(on.pop(e.note), e.note, t)\n"),
              path(QStringLiteral("song.mid"))});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const long long midiTpq = lines[0].toLongLong();
    // Guards the divisions below, and also catches a first line that is no number, which
    // toLongLong turns into 0.
    ASSERT_GT(midiTpq, 0);

    struct Played {
        long long onset;
        int pitch;
        long long off;
    };
    std::vector<Played> played;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 3);
        // From the file's ticks to those of song(), multiplying first: at 960 to the quarter, 1440
        // becomes 720.
        played.push_back(
            {f[0].toLongLong() * kTpq / midiTpq, f[1].toInt(), f[2].toLongLong() * kTpq / midiTpq});
    }
    // The script prints a note when it ends, and one track after another, so the lines need not be
    // in order of onset.
    std::sort(played.begin(), played.end(),
              [](const Played& a, const Played& b) { return a.onset < b.onset; });

    std::vector<std::pair<long long, int>> expected, got;
    for (const MelodyNote& n : src.tracks[0].notes)
        if (n.pitch >= 0)
            expected.push_back({n.onset, n.pitch});
    for (const Played& p : played)
        got.push_back({p.onset, p.pitch});
    EXPECT_EQ(got, expected);
    // Each note sounds to its end (MuseScore lets go a tick early).
    for (std::size_t i = 0, k = 0; i < src.tracks[0].notes.size() && k < played.size(); ++i) {
        const MelodyNote& n = src.tracks[0].notes[i];
        if (n.pitch < 0)
            continue;
        // The tolerance is 15 ticks, half of the shortest note in song().
        EXPECT_NEAR(double(played[k].off), double(n.onset + n.length), kTpq / 32.0) << "note " << i;
        ++k;
    }
}

} // namespace
