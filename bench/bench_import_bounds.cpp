// Hostile imports at the size bounds: how long each takes to be imported or refused, and
// the peak memory of the process that does it. Each input is written to a file and read
// by a child process of its own (this program with --one), so that one case's peak is
// not another's.
//   bench_import_bounds            all cases, one line each
//   bench_import_bounds --one KIND FILE   (KIND midi or musicxml) one import, one line
#include "interchange/melody.h"
#include "interchange/melodyconvert.h"
#include "interchange/mxlcontainer.h"
#include "interchange/smfreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace kelvitan;

namespace {

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// What the window does with a file's bytes: read them, choose the melody, make the score.
int importOne(const QString& kind, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = f.readAll();
    const double before = peakMb();
    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    MelodyRead read;
    if (kind == u"midi") {
        read = readSmf(bytes);
    } else {
        MusicXmlRead xml = readMusicXmlFile(bytes);
        read.ok = xml.ok;
        read.error = xml.error;
        read.source = std::move(xml.source);
    }
    std::size_t records = 0;
    if (read.ok)
        records = melodyToScore(read.source, chooseMelodyTrack(read.source)).notes.size();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const QString what = read.ok
                             ? QStringLiteral("imported, %1 records").arg(records)
                             : QStringLiteral("refused: ") + read.error.section(u'\n', 1).left(60);
    std::printf("%7.0f ms %7.0f ms %8.0f MB %8.0f MB  %s\n", ms, cpuMs() - cpuStart, peakMb(),
                before, qPrintable(what));
    return 0;
}

// Writes in chunks of about a megabyte, so that no generator holds its whole output.
using Sink = std::function<void(const QByteArray&)>;

void nested(const Sink& out) {
    constexpr qsizetype kLevels = 9'000'000;
    out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise><part-list><score-part "
        "id=\"P1\"><part-name>x</part-name></score-part></part-list><part id=\"P1\"><measure>"
        "<note>");
    const QByteArray open = QByteArray("<a>").repeated(300'000);
    const QByteArray close = QByteArray("</a>").repeated(300'000);
    for (qsizetype i = 0; i < kLevels; i += 300'000)
        out(open);
    for (qsizetype i = 0; i < kLevels; i += 300'000)
        out(close);
    out("</note></measure></part></score-partwise>\n");
}

constexpr qsizetype kXmlBytes = 63LL * 1000 * 1000;

void head(const Sink& out) {
    out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
        "  <part-list>\n    <score-part id=\"P1\"><part-name>Melody</part-name></score-part>\n"
        "  </part-list>\n  <part id=\"P1\">\n");
}

// A sixteenth (divisions 4), so that 63 MB of them stay within the longest piece.
QByteArray noteXml(int step, bool chord) {
    static const char* steps = "CDEFGAB";
    return QByteArray("      <note>") + (chord ? "<chord/>" : "") + "<pitch><step>" +
           steps[step % 7] + "</step><octave>" + QByteArray::number(4 + step % 2) +
           "</octave></pitch><duration>1</duration><voice>1</voice><type>16th</type>"
           "</note>\n";
}

// One measure of chord notes, as large as the bound allows.
void chordMeasure(const Sink& out) {
    head(out);
    out("    <measure number=\"1\"><attributes><divisions>4</divisions></attributes>\n");
    QByteArray chunk;
    qsizetype written = 0;
    for (int i = 0; written < kXmlBytes; ++i) {
        chunk += noteXml(i, i > 0);
        if (chunk.size() > 1'000'000) {
            written += chunk.size();
            out(chunk);
            chunk.clear();
        }
    }
    out(chunk + "    </measure>\n  </part>\n</score-partwise>\n");
}

// Measures of sixteen sixteenths, as many as the bound allows.
void notes(const Sink& out) {
    head(out);
    QByteArray chunk;
    qsizetype written = 0;
    for (int m = 1; written < kXmlBytes; ++m) {
        chunk += "    <measure number=\"" + QByteArray::number(m) + "\">";
        if (m == 1)
            chunk += "<attributes><divisions>4</divisions></attributes>";
        chunk += "\n";
        for (int i = 0; i < 16; ++i)
            chunk += noteXml(m + i, false);
        chunk += "    </measure>\n";
        if (chunk.size() > 1'000'000) {
            written += chunk.size();
            out(chunk);
            chunk.clear();
        }
    }
    out(chunk + "  </part>\n</score-partwise>\n");
}

// As many notes as a file may hold, each followed by controller changes, 16 MiB in all.
QByteArray midiAtTheBound() {
    constexpr qsizetype kBytes = 16LL * 1024 * 1024;
    const qsizetype perNote = (kBytes - 64) / kMaxMelodyNotes;
    QByteArray body;
    body.reserve(kBytes);
    for (int i = 0; i < kMaxMelodyNotes; ++i) {
        const char pitch = char(48 + i % 37);
        const char on[] = {0, char(0x90), pitch, 0x40, 60, char(0x80), pitch, 0};
        body.append(on, sizeof on);
        for (qsizetype k = sizeof on; k + 4 <= perNote; k += 4)
            body.append("\x00\xB0\x07\x40", 4);
    }
    body.append("\x00\xFF\x2F\x00", 4);
    QByteArray file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18);
    const quint32 n = quint32(body.size());
    file.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return file + body;
}

// Measures of sixteenths up to the most notes a file may hold.
void notesAtTheBound(const Sink& out) {
    head(out);
    QByteArray chunk;
    for (int m = 1, n = 0; n < kMaxMelodyNotes; ++m) {
        chunk += "    <measure number=\"" + QByteArray::number(m) + "\">";
        if (m == 1)
            chunk += "<attributes><divisions>4</divisions></attributes>";
        chunk += "\n";
        for (int i = 0; i < 16 && n < kMaxMelodyNotes; ++i, ++n)
            chunk += noteXml(m + i, false);
        chunk += "    </measure>\n";
        if (chunk.size() > 1'000'000) {
            out(chunk);
            chunk.clear();
        }
    }
    out(chunk + "  </part>\n</score-partwise>\n");
}

// One track of short notes on one channel under running status, 16 MiB in all.
QByteArray midi() {
    constexpr qsizetype kBytes = 16LL * 1024 * 1024;
    QByteArray body;
    body.reserve(kBytes);
    body.append("\x00\x90\x3C\x40", 4);
    for (int i = 0; body.size() + 16 < kBytes - 22; ++i) {
        const char pitch = char(48 + i % 37);
        const char on[] = {1, pitch, 0, 0, pitch, 0x40};
        body.append(on, sizeof on);
    }
    body.append("\x00\xFF\x2F\x00", 4);
    QByteArray file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18);
    const quint32 n = quint32(body.size());
    file.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return file + body;
}

// Both give the unpacked size, -1 when the file could not be written.
qint64 writePlain(const QString& path, const std::function<void(const Sink&)>& make) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    qint64 size = 0;
    make([&](const QByteArray& b) { size += f.write(b); });
    return f.error() == QFileDevice::NoError ? size : -1;
}

qint64 writeMxl(const QString& path, const std::function<void(const Sink&)>& make) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return -1;
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("score.xml"))))
        return -1;
    qint64 size = 0;
    make([&](const QByteArray& b) { size += f.write(b); });
    f.close();
    zip.close();
    return zip.getZipError() == 0 ? size : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--one")
        return importOne(args[2], args[3]);

    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* kind;
        QString file;
        qint64 unpacked;
    };
    const QString nestedMxl = dir.filePath("nested.mxl");
    const QString chords = dir.filePath("chords.musicxml");
    const QString many = dir.filePath("notes.musicxml");
    const QString smf = dir.filePath("notes.mid");
    const QString boundXml = dir.filePath("bound.musicxml");
    const QString boundSmf = dir.filePath("bound.mid");
    const Case cases[] = {
        {"9 M nested elements (.mxl)", "musicxml", nestedMxl, writeMxl(nestedMxl, nested)},
        {"63 MB measure of chord notes", "musicxml", chords, writePlain(chords, chordMeasure)},
        {"63 MB of notes", "musicxml", many, writePlain(many, notes)},
        {"16 MiB MIDI file of notes", "midi", smf,
         writePlain(smf, [](const Sink& out) { out(midi()); })},
        {"MusicXML, the most notes", "musicxml", boundXml, writePlain(boundXml, notesAtTheBound)},
        {"16 MiB MIDI, the most notes", "midi", boundSmf,
         writePlain(boundSmf, [](const Sink& out) { out(midiAtTheBound()); })},
    };
    std::printf("%-29s %10s %10s %10s %10s %11s %11s  %s\n", "input", "file", "unpacked",
                "wall time", "CPU time", "peak RSS", "read in", "answer");
    for (const Case& c : cases) {
        const qint64 size = QFile(c.file).size();
        if (c.unpacked < 0) {
            std::printf("%-30s could not be written\n", c.name);
            continue;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), QLatin1String(c.kind), c.file});
        child.waitForFinished(-1);
        std::printf("%-29s %7.2f MB %7.1f MB %s", c.name, double(size) / 1e6,
                    double(c.unpacked) / 1e6, child.readAllStandardOutput().constData());
    }
    return 0;
}
