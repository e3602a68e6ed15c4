/*
 * Drives a whole window through the life of a song's backing tracks: import from a MIDI file,
 * saving and reopening, export, model performance and practice. AlongFixture writes the bytes of
 * song() into a temporary folder and opens them with a timer standing by to answer the track
 * dialog. The tests then look at the accompaniment the window holds, at the files it wrote and at
 * the MIDI messages gathered in out. Those messages pile up, so a test clears them just before the
 * step it counts.
 */
#include "app/accompanimentsetup.h"
#include "app/importcommands.h"
#include "app/scorefilecommands.h"
#include "app/trackdialog.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "score/accompaniment.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// Note i starts at i * step and lasts one step, so the notes follow each other without gaps. The
// pitch cycles through three neighbours: the bass, from 40, gives 40, 41, 42, 40.
MelodyTrack track(const QString& name, int channel, int program, int pitch, int count,
                  long long step) {
    MelodyTrack t;
    t.name = name;
    t.channel = channel;
    t.program = program;
    for (int i = 0; i < count; ++i)
        t.notes.push_back({i * step, step, pitch + i % 3, {}, false, 100});
    return t;
}

// Drums, a bass and the melody, a bar long.
QByteArray song() {
    MelodySource s;
    s.title = QStringLiteral("うた");
    s.tempoBpm = 120;
    // All three tracks end at tick 1920 (8 * 240 and 4 * 480). The melody stands last, so an
    // export that puts it first changes the order. Channels 9, 1 and 0 give the note-on bytes
    // 0x99, 0x91 and 0x90 counted below.
    s.tracks = {track("Drums", 9, 0, 36, 8, 240), track("Bass", 1, 33, 40, 4, 480),
                track("Melody", 0, 0, 72, 4, 480)};
    return writeSmf(s);
}

struct AlongFixture : WindowFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // A failed ASSERT leaves this function but not the calling test, which then goes on without
    // the file.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Gives empty bytes when the file can't be opened, so a file that was never written fails the
    // caller's check of its contents.
    QByteArray read(const QString& name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Imports the song, the track dialog answered by `act` (then OK).
    void import(std::function<void(TrackDialog&)> act = {}) {
        write("song.mid", song());
        // The timer has to run before openFile is called: the dialog comes up and is answered
        // inside that call, and the tests read the result as soon as it returns.
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, act] {
            if (auto* d = window->findChild<TrackDialog*>(); d && d->isVisible()) {
                // Stopped before anything else, so a tick that comes while the dialog is being
                // answered can't answer it again.
                timer->stop();
                if (act)
                    act(*d);
                d->accept();
            }
        });
        timer->start();
        window->openFile(path("song.mid"));
    }
    const Accompaniment& along() { return window->files().accompaniment(); }
    QAction* item() { return window->accompaniment().playItem(); }
    // A message holds the status in its lowest byte and the velocity above bit 16. A note on with
    // velocity 0 means note off in MIDI, so it is not counted.
    int sentOn(int status) const {
        return int(std::count_if(out.messages.begin(), out.messages.end(), [status](auto m) {
            return (m & 0xFF) == std::uint32_t(status) && (m >> 16) > 0;
        }));
    }
};

TEST(Accompaniment, ImportedSavedOpenedAgainAndExportedWholeWithItsTracks) {
    AlongFixture f;
    f.start();
    EXPECT_FALSE(f.item()->isEnabled()); // nothing to play yet
    f.import();
    ASSERT_EQ(f.along().tracks.size(), 2u);
    EXPECT_TRUE(f.item()->isEnabled());
    EXPECT_TRUE(f.item()->isChecked());
    EXPECT_TRUE(f.window->accompaniment().volumeMenu()->isEnabled());
    EXPECT_TRUE(f.window->statusbar()->currentMessage().endsWith("伴奏: 2トラック。"));

    // A copy, since along() returns a reference to what the window holds now, and opening the
    // saved file replaces that.
    const Accompaniment imported = f.along();
    f.window->menus().filesaveup->trigger(); // into song.txt, asked to create it
    const QByteArray saved = f.read("song.txt");
    EXPECT_TRUE(saved.contains("enddata\r\naccompaniment 1 2 "));

    f.window->openScore(f.path("song.txt"));
    EXPECT_EQ(f.along().events, imported.events);
    EXPECT_EQ(f.window->score().onpusu, 4);
    // Saved again without a change: the same section (a note line without a lyric gains
    // its blank, as score files always do).
    f.window->menus().filesaveup->trigger();
    // Compares from the end marker on, which leaves out the note lines that gain a blank.
    const auto section = [](const QByteArray& file) { return file.mid(file.indexOf("enddata")); };
    EXPECT_EQ(section(f.read("song.txt")), section(saved));

    // The chooser answers from this list, so the path goes in before the command that asks for it.
    f.chooser.paths.push_back(f.path("out.mid"));
    f.window->imports().midiexport()->trigger();
    const MelodyRead back = readSmf(f.read("out.mid"));
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.source.tracks.size(), 3u); // the melody, then the others in file order
    EXPECT_EQ(back.source.tracks[1].name, "Drums");
    EXPECT_EQ(back.source.tracks[1].channel, 9);
    EXPECT_EQ(back.source.tracks[1].notes.size(), 8u);
    EXPECT_EQ(back.source.tracks[2].name, "Bass");
    EXPECT_EQ(back.source.tracks[2].channel, 1);
    EXPECT_EQ(back.source.tracks[2].program, 33);
    EXPECT_EQ(back.source.tracks[2].notes.size(), 4u);
    EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();
}

TEST(Accompaniment, ATrackLeftOutInTheDialogIsNotKept) {
    AlongFixture f;
    f.start();
    f.import([](TrackDialog& d) {
        for (int r = 0; r < d.list()->rowCount(); ++r)
            if (d.list()->item(r, 0)->text() == "Drums")
                d.list()->item(r, d.accompanimentColumn())->setCheckState(Qt::Unchecked);
    });
    ASSERT_EQ(f.along().tracks.size(), 1u);
    EXPECT_EQ(f.along().tracks[0].name, "Bass");
}

TEST(Accompaniment, ModelPerformancePlaysItOnlyWhileTheOptionIsChecked) {
    AlongFixture f;
    f.start();
    f.import();
    // Drops what start-up and import may have sent, so the counts match song(): four melody, four
    // bass and eight drum notes.
    f.out.messages.clear();
    f.window->model().mohanClick();
    EXPECT_EQ(f.sentOn(0x90), 4); // the melody
    EXPECT_EQ(f.sentOn(0x91), 4); // the bass
    EXPECT_EQ(f.sentOn(0x99), 8); // the drums

    f.item()->trigger(); // unchecked
    f.out.messages.clear();
    f.window->model().mohanClick();
    EXPECT_EQ(f.sentOn(0x90), 4);
    EXPECT_EQ(f.sentOn(0x91), 0);
    EXPECT_EQ(f.sentOn(0x99), 0);
}

TEST(Accompaniment, PracticeStartsItWithThePressOfTheFirstNotesKey) {
    AlongFixture f;
    f.start();
    f.import();
    f.window->practice().cmdstart()->click();
    f.out.messages.clear();
    f.press(Qt::Key_Q); // wrong: the accompaniment waits
    f.release(Qt::Key_Q);
    EXPECT_EQ(f.sentOn(0x91) + f.sentOn(0x99), 0);
    f.press(Qt::Key_E); // note 1 (C5): its onset, before the key is released
    // Both tracks have a note at tick 0. The next drum note lies 240 ticks on and has not sounded
    // yet, hence one of each.
    EXPECT_EQ(f.sentOn(0x91), 1);
    EXPECT_EQ(f.sentOn(0x99), 1);
    f.release(Qt::Key_E);
    EXPECT_EQ(f.window->score().fumenno, 2);
    f.window->practice().cmdstart()->click(); // stopped: what sounds ends
    const auto& m = f.out.messages;
    // Read from the lowest byte: 0x81 is note off on channel 1, 0x28 is pitch 40, the first bass
    // note, and the velocity is 0.
    EXPECT_TRUE(std::find(m.begin(), m.end(), 0x2881u) != m.end()); // the bass's E2 off
}

TEST(Accompaniment, ADamagedSectionIsToldAndTheMelodyOpens) {
    AlongFixture f;
    f.start();
    f.write("bad.txt", QByteArray("kelvitan\r\n  3600x\r\nE04  \r\nenddata\r\n"
                                  "accompaniment 1 1 2\r\ntrack 2 Bass\r\n0 1 913C64\r\n"));
    // The one note before the end marker still loads. The damage goes to the status bar, not to a
    // report the user must answer.
    f.window->openScore(f.path("bad.txt"));
    EXPECT_EQ(f.window->score().onpusu, 1);
    EXPECT_TRUE(f.along().empty());
    EXPECT_FALSE(f.item()->isEnabled());
    EXPECT_EQ(f.window->statusbar()->currentMessage(), kAccompanimentDamaged.toString());
    EXPECT_TRUE(f.prompter.reports.isEmpty());
}

} // namespace
