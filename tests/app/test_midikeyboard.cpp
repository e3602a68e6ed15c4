#include "app/guidesetup.h"
#include "app/keyrouter.h"
#include "app/mainwindow.h"
#include "app/midiinputmenu.h"
#include "midiapi/prompter.h"
#include "perform/guideoptions.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "sound/midimsg.h"
#include "support/fakes.h"
#include "windowfixture.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace kelvitan;
using namespace kelvitan::test;
using Msgs = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The real window with a scripted keyboard at its MIDI input.
struct KeyboardWindow : WindowFixture {
    ScriptedMidiInput midi;

    void startWithKeyboard() {
        Platform p = platform();
        p.input = &midi;
        window = std::make_unique<MainWindow>(p);
        window->startup();
        window->show();
        out.messages.clear();
    }
    // With the window active, as when the user plays: a dialog then takes the
    // keyboard from it.
    void startActive() {
        startWithKeyboard();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Runs `inside` from the loop of the dialog about to open, once the dialog
    // has the keyboard, then closes the dialog.
    void whileDialogOpen(std::function<void()> inside) {
        QTimer::singleShot(0, [inside = std::move(inside)] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }));
            inside();
            box->close();
        });
    }
    // Quarter notes of the pitch codes given, for the model performance.
    void loadModel(const QString& pitches) {
        Score& s = window->score();
        for (int i = 0; i < pitches.size(); ++i)
            s.fumen.set(i + 1, FumenData(QString(pitches[i]), "04", " ", " ", ""));
        s.onpusu = static_cast<int>(pitches.size());
        window->model().cmdmohan()->setEnabled(true);
    }
    // One message as one callback of the backend delivers it; the window
    // handles it from its event loop.
    void play(const Bytes& bytes) {
        midi.play(bytes);
        QCoreApplication::processEvents();
    }
    // A graded practice that advances with every release: the score's notes
    // are the pitch codes given, and more after them, so it does not end.
    void practise(const QString& given) {
        const QString pitches = given + QString(8, u'P');
        Score& s = window->score();
        for (int i = 0; i < pitches.size(); ++i)
            s.fumen.set(i + 1, FumenData(QString(pitches[i]), "04", " ", " ", ""));
        s.onpusu = static_cast<int>(pitches.size());
        window->ops().showpage(1);
        window->practice().cmdstart()->setEnabled(true);
        window->menus().saiten->trigger(); // grading checks oneclick and atlaststop
        window->practice().cmdstart()->click();
        ASSERT_TRUE(window->practice().playing);
    }
    QStringList items() const {
        QStringList out;
        for (const QAction* a : window->midiInput().menu()->actions())
            out << (a->isChecked() ? QStringLiteral("*") : QString()) + a->text();
        return out;
    }
    void openMenu() { emit window->midiInput().menu()->aboutToShow(); }
    QAction* item(const QString& text) const {
        for (QAction* a : window->midiInput().menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

} // namespace

TEST(MidiKeyboard, IncomingBytesSoundAndCountAsTheComputerKeysDo) {
    using midimsg::allSoundOff;
    using midimsg::noteOff;
    const auto on = [](int n, int v) { return midimsg::noteOn(n, v); };
    struct Case {
        const char* name;
        QString score;
        std::vector<Bytes> messages; // as the backend's callbacks deliver them
        Msgs expected;
        // What each message made of the practice: "." nothing, "R" a right step, "W" a wrong one.
        std::string steps;
    };
    const Case cases[] = {
        {"note on and note off",
         "1",
         {{0x90, 60, 100}, {0x80, 60, 64}},
         {allSoundOff, on(60, 100), noteOff(60)},
         ".R"},
        {"a note on with velocity 0 releases; a wrong note",
         "1",
         {{0x90, 62, 80}, {0x90, 62, 0}},
         {allSoundOff, on(62, 80), noteOff(62)},
         ".W"},
        {"running status across callbacks",
         "13",
         {{0x90, 60, 100}, {60, 0}, {62, 110}, {62, 0}},
         {allSoundOff, on(60, 100), noteOff(60), allSoundOff, on(62, 110), noteOff(62)},
         ".R.R"},
        {"a chord: the last note on wins, the others' releases are nothing",
         "8",
         {{0x90, 60, 100},
          {0x90, 64, 90},
          {0x90, 67, 80},
          {0x80, 60, 0},
          {0x80, 64, 0},
          {0x80, 67, 0}},
         {allSoundOff, on(60, 100), allSoundOff, on(64, 90), allSoundOff, on(67, 80), noteOff(67)},
         ".....R"},
        {"held key under a later one: its release does not end the later note",
         "35",
         {{0x90, 62, 70}, {0x90, 64, 70}, {0x80, 62, 0}, {0x80, 64, 0}},
         {allSoundOff, on(62, 70), allSoundOff, on(64, 70), noteOff(64)},
         "...W"},
        {"notes outside 60 to 96 sound at their pitch and count folded",
         "1HI",
         {{0x90, 48, 100},
          {0x80, 48, 0},
          {0x90, 97, 100},
          {0x80, 97, 0},
          {0x90, 26, 1},
          {0x80, 26, 0}},
         {allSoundOff, on(48, 100), noteOff(48), allSoundOff, on(97, 100), noteOff(97), allSoundOff,
          on(26, 1), noteOff(26)},
         ".R.R.W"},
        {"the top key C 96, the space bar's, never right; the same key played twice",
         "EE",
         {{0x90, 96, 127}, {0x80, 96, 0}, {0x90, 96, 127}, {0x80, 96, 0}},
         {allSoundOff, on(96, 127), noteOff(96), allSoundOff, on(96, 127), noteOff(96)},
         ".W.W"},
        {"clock and active sensing in between",
         "1",
         {{0xF8}, {0x90, 0xF8, 60, 100}, {0xFE}, {0xF8, 0x80, 60, 0}},
         {allSoundOff, on(60, 100), noteOff(60)},
         "...R"},
        {"other messages sound nothing and do not count",
         "1",
         {{0xB0, 64, 127}, {0xC0, 5}, {0xE0, 0, 64}, {0xF0, 0x7E, 60, 0x7F, 0xF7}, {60, 0}},
         {},
         "....."},
        {"several messages in one callback",
         "13",
         {{0x90, 60, 100, 0x80, 60, 0, 0x90, 62, 100, 62, 0}},
         {allSoundOff, on(60, 100), noteOff(60), allSoundOff, on(62, 100), noteOff(62)},
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardWindow f;
        f.startWithKeyboard();
        f.practise(c.score);
        std::string steps;
        for (const Bytes& m : c.messages) {
            const int before = f.window->score().fumenno;
            const int rightBefore = f.window->practice().seikaisu;
            f.play(m);
            const int moved = f.window->score().fumenno - before;
            const int right = f.window->practice().seikaisu - rightBefore;
            if (moved > 1)
                steps += std::to_string(moved); // more than one step in one callback
            else
                steps += moved == 0 ? "." : right ? "R" : "W";
        }
        EXPECT_EQ(f.out.messages, c.expected);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(f.window->live().lastkey, -1);
    }
}

TEST(MidiKeyboard, ComputerKeysAndTheKeyboardShareOneNoteAtATime) {
    KeyboardWindow f;
    f.startWithKeyboard();
    f.play({0x90, 72, 90}); // the E key's note, from the keyboard
    EXPECT_EQ(f.window->live().lastkey, 12);
    f.press(Qt::Key_R);    // the computer key cuts it off
    f.play({0x80, 72, 0}); // so the keyboard's release is nothing
    f.release(Qt::Key_R);
    f.play({0x90, 60, 50});
    f.press(Qt::Key_1); // the same key index: the computer key sends nothing
    f.release(Qt::Key_1);
    f.play({0x80, 60, 0}); // released already by the computer key
    f.play({0x90, 48, 50});
    f.press(Qt::Key_1); // the same key index an octave up: a sound of its own
    f.release(Qt::Key_1);
    EXPECT_EQ(f.out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(72, 90), midimsg::allSoundOff,
                    midimsg::noteOn(73), midimsg::noteOff(73), midimsg::allSoundOff,
                    midimsg::noteOn(60, 50), midimsg::noteOff(60), midimsg::allSoundOff,
                    midimsg::noteOn(48, 50), midimsg::allSoundOff, midimsg::noteOn(60),
                    midimsg::noteOff(60)}));
    EXPECT_EQ(f.window->live().lastkey, -1);
}

TEST(MidiKeyboard, KeysAreSilentWhileADialogOfTheProgramIsOpen) {
    KeyboardWindow f;
    f.startWithKeyboard();
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        sawBox = box != nullptr;
        f.play({0x90, 60, 100});
        f.play({0x80, 60, 0});
        if (box)
            box->close();
    });
    f.window->menus().Versionaction->trigger();
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(f.out.messages.empty());
    f.play({0x90, 60, 100}); // and they sound again once it is closed
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(60, 100)}));
}

// A MIDI key held as a dialog of the program (or a menu) takes the keyboard:
// its note ends then, as a held computer key's does, its release under the
// dialog counts for nothing, and the same key plays again afterwards.
TEST(MidiKeyboard, AKeyHeldAsTheWindowLosesTheKeyboardEndsAndPlaysAgainAfter) {
    using midimsg::allSoundOff;
    using midimsg::noteOff;
    const Bytes press{0x90, 60, 100};
    const Bytes let{0x80, 60, 0};
    const auto key = midimsg::noteOn(60, 100);
    struct Case {
        const char* name;
        bool practising; // a practice of the note "1" runs
        // Holds the key down, lets the keyboard be taken and runs `inside` then.
        std::function<void(KeyboardWindow&, std::function<void()> inside)> take;
        Msgs inside; // sent by the time the keyboard is taken
        Msgs after;  // sent from then on, the key played once more included
    };
    const Case cases[] = {
        {"the about box",
         true,
         [&](KeyboardWindow& f, std::function<void()> inside) {
             f.play(press);
             f.whileDialogOpen(std::move(inside));
             f.window->menus().Versionaction->trigger();
         },
         {allSoundOff, key, noteOff(60)},
         {allSoundOff, key, noteOff(60)}},
        {"the message at the end of a model performance, the key pressed in its last note",
         false,
         [&](KeyboardWindow& f, std::function<void()> inside) {
             f.loadModel("1");
             f.clock.duringWait = [&](std::int64_t, std::int64_t) {
                 f.midi.play(press);
                 QCoreApplication::processEvents();
             };
             auto boxes = std::make_shared<MessageBoxPrompter>(f.window.get());
             f.prompter.onReport = [&f, boxes, inside](const QString& text) {
                 EXPECT_EQ(text, "演奏は終了しました。");
                 f.whileDialogOpen(inside);
                 boxes->report(text);
             };
             f.window->model().cmdmohan()->click();
             f.clock.duringWait = nullptr;
             f.prompter.onReport = nullptr;
         },
         {midimsg::noteOn(60), allSoundOff, allSoundOff, key, noteOff(60)},
         {allSoundOff, allSoundOff, key, noteOff(60)}},
        {"a menu, under which the keyboard's release still comes",
         true,
         [&](KeyboardWindow& f, std::function<void()> inside) {
             f.play(press);
             QMenu* file = f.window->menus().file;
             file->popup(f.window->mapToGlobal(QPoint(10, 10)));
             ASSERT_TRUE(file->isVisible());
             inside();
             file->close();
         },
         {allSoundOff, key, noteOff(60)},
         {allSoundOff, key, noteOff(60)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardWindow f;
        f.startActive();
        if (c.practising)
            f.practise("1");
        Msgs inside;
        bool ran = false;
        c.take(f, [&] {
            ran = true;
            inside = f.out.messages;
            f.play(let); // the release while the keyboard is elsewhere
        });
        ASSERT_TRUE(ran);
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(f.window->live().lastkey, -1);
        if (c.practising) {
            EXPECT_EQ(f.window->score().fumenno, 1); // the note ended, nothing was played
            EXPECT_EQ(f.window->practice().seikaisu, 0);
        }
        f.play(press);
        f.play(let);
        ASSERT_GE(f.out.messages.size(), inside.size());
        EXPECT_EQ(Msgs(f.out.messages.begin() + static_cast<std::ptrdiff_t>(inside.size()),
                       f.out.messages.end()),
                  c.after);
        if (c.practising) {
            EXPECT_EQ(f.window->score().fumenno, 2);
            EXPECT_EQ(f.window->practice().seikaisu, 1);
        }
    }
}

TEST(MidiKeyboard, NotesFromAnotherThreadArriveOnTheWindowsThread) {
    KeyboardWindow f;
    f.startWithKeyboard();
    std::thread backend([&] {
        f.midi.play({0x90, 60, 100});
        f.midi.play({0x80, 60, 0});
    });
    backend.join();
    EXPECT_TRUE(f.out.messages.empty()); // nothing before the event loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(f.out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(60, 100), midimsg::noteOff(60)}));
}

// Keys played during a model performance, at 900 ms a quarter: with the
// metronome a note or the count-in is waited out beat by beat, and the keys
// still wait for the pass after the whole note, as the computer keys do.
TEST(MidiKeyboard, DuringAModelPerformanceKeysWaitForThePassAfterTheNote) {
    using midimsg::allSoundOff;
    using midimsg::noteOn;
    using Timed = std::vector<std::pair<std::uint32_t, std::int64_t>>;
    const auto key = noteOn(64, 100);
    struct Case {
        const char* name;
        bool metronome;
        QString pitches;            // of the two notes
        QString longcodes;          // two digits each
        std::int64_t keyInWaitFrom; // the key comes in the wait that starts then
        std::vector<Bytes> keys;
        Timed expected; // the clicks left out
    };
    const Case cases[] = {
        {"in a quarter note",
         false,
         "ET",
         "0404",
         0,
         {{0x90, 64, 100}, {0x80, 64, 0}},
         {{noteOn(72), 0},
          {allSoundOff, 900},
          {allSoundOff, 900},
          {key, 900},
          {midimsg::noteOff(64), 900},
          {noteOn(74), 900},
          {allSoundOff, 1800},
          {allSoundOff, 1800}}},
        {"mid-way through a half note with the metronome: after its second beat",
         true,
         "ET",
         "0204",
         3600, // the count-in takes four quarters
         {{0x90, 64, 100}},
         {{noteOn(72), 3600},
          {allSoundOff, 5400},
          {allSoundOff, 5400},
          {key, 5400},
          {noteOn(74), 5400},
          {allSoundOff, 6300},
          {allSoundOff, 6300}}},
        {"in the count-in: in the pass after its next click",
         true,
         "ET",
         "0404",
         900,
         {{0x90, 64, 100}},
         {{allSoundOff, 1800},
          {key, 1800},
          {noteOn(72), 3600},
          {allSoundOff, 4500},
          {noteOn(74), 4500},
          {allSoundOff, 5400},
          {allSoundOff, 5400}}},
        {"in the last quarter of the count-in: after the first note",
         true,
         "ET",
         "0404",
         2700,
         {{0x90, 64, 100}},
         {{noteOn(72), 3600},
          {allSoundOff, 4500},
          {allSoundOff, 4500},
          {key, 4500},
          {noteOn(74), 4500},
          {allSoundOff, 5400},
          {allSoundOff, 5400}}},
        {"in the last quarter of the count-in before a code no key plays: once it has ended",
         true,
         "~T",
         "0404",
         2700,
         {{0x90, 64, 100}},
         {{allSoundOff, 3600}, {key, 3600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardWindow f;
        f.startWithKeyboard();
        Score& s = f.window->score();
        for (int i = 0; i < 2; ++i)
            s.fumen.set(i + 1,
                        FumenData(c.pitches.mid(i, 1), c.longcodes.mid(2 * i, 2), " ", " ", ""));
        s.onpusu = 2;
        f.window->model().cmdmohan()->setEnabled(true);
        f.window->model().hscmohanlong()->setValue(3600);
        if (c.metronome)
            f.window->guide().options().metronome()->trigger();
        f.out.clockMs = [&f] { return f.clock.ms(); };
        f.out.timed.clear();
        f.clock.duringWait = [&](std::int64_t from, std::int64_t) {
            // The real wait runs everything but user input from its start on;
            // the keys must still wait. Sent from it, a key would show at the
            // wait's start.
            const auto end = f.clock.t;
            f.clock.t = NoteClock::time_point(std::chrono::milliseconds(from));
            if (from == c.keyInWaitFrom)
                for (const Bytes& m : c.keys)
                    f.midi.play(m);
            QCoreApplication::processEvents();
            f.clock.t = end;
        };
        f.window->model().cmdmohan()->click();
        f.clock.duringWait = nullptr;
        QCoreApplication::processEvents(); // nothing of the key comes later
        Timed got;
        for (const RecordingMidiOutput::Sent& m : f.out.timed)
            if ((m.message & 0x0F) != 9) // the drum channel's clicks
                got.emplace_back(m.message, m.atMs);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MidiKeyboardMenu, ListsThePortsWhenItOpensAndConnectsTheOneChosen) {
    KeyboardWindow f;
    f.startWithKeyboard();
    EXPECT_EQ(f.items(), (QStringList{"*なし"}));
    f.midi.available = {"ALSA: Piano:Piano MIDI 1 20:0", "JACK: keys:out"};
    f.openMenu();
    EXPECT_EQ(f.items(), (QStringList{"*なし", "ALSA: Piano:Piano MIDI 1 20:0", "JACK: keys:out"}));
    EXPECT_TRUE(f.window->midiInput().menu()->actions().front()->actionGroup()->isExclusive());

    f.item("JACK: keys:out")->trigger();
    EXPECT_EQ(f.midi.opened, "JACK: keys:out");
    EXPECT_EQ(f.items(), (QStringList{"なし", "ALSA: Piano:Piano MIDI 1 20:0", "*JACK: keys:out"}));

    f.midi.available << "ALSA: Later:Later 24:0"; // plugged in while the program runs
    f.openMenu();
    EXPECT_EQ(f.items(), (QStringList{"なし", "ALSA: Piano:Piano MIDI 1 20:0", "*JACK: keys:out",
                                      "ALSA: Later:Later 24:0"}));
    f.item("なし")->trigger();
    EXPECT_TRUE(f.midi.opened.isEmpty());
    EXPECT_EQ(f.items().front(), "*なし");
    EXPECT_TRUE(f.prompter.reports.isEmpty());
}

TEST(MidiKeyboardMenu, APortThatFailsToOpenIsReportedAndLeavesNone) {
    KeyboardWindow f;
    f.startWithKeyboard();
    f.midi.available = {"JACK: keys:out"};
    f.openMenu();
    f.midi.available.clear(); // gone between the menu's opening and the choice
    f.item("JACK: keys:out")->trigger();
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_EQ(f.prompter.reports[0],
              "MIDI入力ポート \"JACK: keys:out\" が見つかりません。\n使えるポート:\n(なし)");
    EXPECT_EQ(f.items().front(), "*なし");
}

TEST(MidiKeyboardMenu, AStartUpNameConnectsOrListsThePorts) {
    KeyboardWindow f;
    f.startWithKeyboard();
    f.midi.available = {"ALSA: Piano:Piano MIDI 1 20:0", "JACK: keys:out"};
    EXPECT_FALSE(f.window->midiInput().connectPort("organ"));
    ASSERT_EQ(f.prompter.reports.size(), 1);
    EXPECT_EQ(f.prompter.reports[0], "MIDI入力ポート \"organ\" が見つかりません。\n使えるポート:\n"
                                     "ALSA: Piano:Piano MIDI 1 20:0\nJACK: keys:out");
    EXPECT_EQ(f.items(), (QStringList{"*なし"}));

    EXPECT_TRUE(f.window->midiInput().connectPort("piano")); // a part of the name will do
    EXPECT_EQ(f.midi.opened, "ALSA: Piano:Piano MIDI 1 20:0");
    EXPECT_EQ(f.items(), (QStringList{"なし", "*ALSA: Piano:Piano MIDI 1 20:0"}));
    f.play({0x90, 60, 100});
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(60, 100)}));
}

TEST(MidiKeyboardMenu, AnUnpluggedKeyboardIsToldOnceAndNoneIsChecked) {
    KeyboardWindow f;
    f.startWithKeyboard();
    f.midi.available = {"JACK: keys:out"};
    ASSERT_TRUE(f.window->midiInput().connectPort("JACK: keys:out"));
    f.practise("1");
    f.play({0x90, 60, 100}); // held as the cable comes out
    f.midi.unplug();
    // Its note ends, and counts for nothing.
    EXPECT_EQ(f.out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(60, 100), midimsg::noteOff(60)}));
    EXPECT_EQ(f.window->score().fumenno, 1);
    EXPECT_EQ(f.window->live().lastkey, -1);
    EXPECT_EQ(f.window->statusbar()->currentMessage(), "MIDI入力が切断されました。");
    EXPECT_EQ(f.items().front(), "*なし");
    f.window->statusbar()->clearMessage();
    f.openMenu();
    EXPECT_EQ(f.items(), (QStringList{"*なし"}));
    EXPECT_TRUE(f.window->statusbar()->currentMessage().isEmpty());
    EXPECT_TRUE(f.prompter.reports.isEmpty());
}
