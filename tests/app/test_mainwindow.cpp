/*
 * Drives the real main window against recording fakes and checks what a player would notice: the
 * state after start-up, the MIDI messages each key or menu item causes, and how the practice, the
 * model performance and the status bar react. A WindowFixture holds the fake output, prompter and
 * clock, and each test builds its own, so nothing carries over between tests. Fakes are scripted
 * before the window starts, because start-up already uses them. After f.start() the recorded
 * messages begin empty, so a test can compare the whole list, order included. Expected notes are
 * the base note 60 plus the key's index: E has index 12 and sounds 72.
 */
#include "app/help.h"
#include "app/mainwindow.h"
#include "editor/editorpanel.h"
#include "midiapi/keyfilter.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "sound/instruments.h"
#include "sound/midimsg.h"
#include "support/fakes.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kelvitan;
using namespace kelvitan::test;
using Msgs = std::vector<std::uint32_t>;

namespace {

// Flattens a menu to its texts in display order, with "-" for a separator, so that one list
// comparison catches a missing, renamed or moved item as well as a misplaced separator.
QStringList captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

// The window is built by hand here, since after f.start() the recorded messages no longer hold the
// program change that start-up sends. The values checked are those of a complete start; the tests
// below compare starts that stop early or have no output with them.
TEST(MainWindowStartup, AfterANormalStart) {
    WindowFixture f;
    MainWindow w(f.platform());
    w.startup();
    w.show();

    EXPECT_EQ(w.objectName(), "formkelvitan");
    EXPECT_EQ(w.windowTitle(), "Kelvitan");
    EXPECT_TRUE(f.prompter.reports.isEmpty());
    EXPECT_EQ(f.out.opens, 1);
    // The only message of a start is the program of the organ, the instrument whose item is
    // checked at first. An extra message here, such as a stray allSoundOff, would fail the test
    // too.
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::programChange(20)}));
    EXPECT_TRUE(w.startupCompleted());
    // The number of the lowest key. A key sounds basenote plus its index, so 1 (index 0) gives 60
    // and the space bar (index 36) gives 96.
    EXPECT_EQ(w.live().basenote, 60);
    // -1 stands for no key down. Index 0 is a real key, so 0 could not serve for this.
    EXPECT_EQ(w.live().lastkey, -1);
    EXPECT_TRUE(w.keys().preview());
    EXPECT_EQ(w.nametext()->text(), "Kelvitan");
    EXPECT_EQ(w.centralWidget()->size(), QSize(653, 440));

    const auto* bar = w.model().hscmohanlong();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 7200);
    // The middle of the range, and the length in milliseconds of a whole note: a note coded "04"
    // lasts 3600 / 4 = 900 ms, the step seen in the timed test further down.
    EXPECT_EQ(bar->value(), 3600);
    // With no score loaded there is nothing to play or save, so these start disabled. Tests that
    // fill the score by hand have to enable the two play buttons themselves.
    EXPECT_FALSE(w.practice().cmdstart()->isEnabled());
    EXPECT_FALSE(w.model().cmdmohan()->isEnabled());
    EXPECT_FALSE(w.menus().filesaveup->isEnabled());
    // The lists are filled but nothing is chosen yet, hence index -1 and not 0.
    for (QComboBox* c : {w.editor().cmbupdown(), w.editor().cmbonkai(), w.editor().cmbonpu(),
                         w.editor().cmbupdownL()}) {
        EXPECT_GT(c->count(), 0);
        EXPECT_EQ(c->currentIndex(), -1);
    }
    // Rows count from 0 but columns from 1, so the first note of a page is cell(0, 1). The loops
    // cover 3 x 16 = 48 cells.
    for (int r = 0; r < 3; ++r)
        for (int c = 1; c <= 16; ++c) {
            EXPECT_TRUE(w.grid().cell(r, c).onpu.isEmpty());
            EXPECT_DOUBLE_EQ(w.grid().cell(r, c).barTwips, 612.0);
        }
    // fumenno is the 1-based position of the current note, so it is 1 even while onpusu, the
    // number of notes, is 0.
    EXPECT_EQ(w.score().fumenno, 1);
    EXPECT_EQ(w.score().onpusu, 0);

    // The menus and their items, in order, with the check marks of a fresh start.
    const auto menus = w.menuBar()->actions();
    // Stops the test here if a menu is missing, as the lines below index the list without a check.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "File");
    EXPECT_EQ(menus[1]->text(), "Option");
    EXPECT_EQ(menus[2]->text(), "Help");
    // Items of the later formats follow the program's own, behind a separator.
    EXPECT_EQ(captions(menus[0]->menu()).mid(0, 6),
              (QStringList{"譜面ファイルを開く", "譜面ファイルの上書き保存",
                           "譜面ファイルを名前を付けて保存", "譜面データをクリップボードへコピー",
                           "終了", "-"}));
    EXPECT_EQ(captions(menus[1]->menu()),
              (QStringList{"音色の変更",
                           "-",
                           "正解の音が鳴るまで進まない",
                           "１音引く毎に先へ進む",
                           "-",
                           "譜面データがなくなったら演奏を終了する。",
                           "譜面データがなくなったら最初に戻って演奏を続ける。",
                           "-",
                           "採点機能を使用する。",
                           "-",
                           "次に弾く音符を示す",
                           "間違えた音符に印を付ける",
                           "メトロノーム",
                           "テンポに合わせて弾く",
                           "タイミング補正…",
                           "区間を解除",
                           "区間をくり返す",
                           "間違えたら区間の最初から",
                           "だんだん速く",
                           "だんだん速くの設定…",
                           "音名で表示",
                           "音名の種類",
                           "-",
                           "MIDI入力",
                           "-",
                           "伴奏を鳴らす",
                           "伴奏の音量"}));
    EXPECT_EQ(captions(w.menus().neiro), (QStringList{"オルガン", "ピアノ", "ギター"}));
    EXPECT_EQ(captions(menus[2]->menu()), (QStringList{"目次", "-", "ﾊﾞｰｼﾞｮﾝ情報"}));
    QStringList checked;
    // Searches the whole window, submenus included, so an item checked by mistake anywhere shows
    // up, not just one in the menus listed above.
    for (QAction* a : w.findChildren<QAction*>())
        if (a->isChecked())
            checked << a->objectName();
    // findChildren returns the actions in the order of the object tree. Sorting makes the
    // comparison independent of that; the sort is case-sensitive, which puts "OKclick" before the
    // lower-case names.
    checked.sort();
    EXPECT_EQ(checked,
              (QStringList{"OKclick", "accompaniment", "accompanimentvolume100", "atlaststop",
                           "midiinNone", "missmark", "nextonpu", "onmeidoremi", "organ"}));

    // Centred on the screen by its outer size.
    const QRect screen = w.screen()->geometry();
    const QRect frame = w.frameGeometry();
    // The centre of a QRect is in whole pixels, so halving an odd size can shift it; two pixels of
    // difference are let through.
    EXPECT_NEAR(frame.center().x(), screen.center().x(), 2);
    EXPECT_NEAR(frame.center().y(), screen.center().y(), 2);
}

// Having no device is reported but does not stop start-up: the base note and the tempo range are
// set as in a normal start, and no open is tried. This differs from a device that is there and
// fails to open, as in the next test.
TEST(MainWindowStartup, WithoutADeviceTheProgramStartsSilently) {
    WindowFixture f;
    f.out.devices = 0;
    f.start();
    EXPECT_EQ(f.prompter.reports, QStringList{"MIDI出力ﾃﾞﾊﾞｲｽが存在しません"});
    EXPECT_EQ(f.out.opens, 0);
    EXPECT_TRUE(f.window->startupCompleted());
    EXPECT_EQ(f.window->live().basenote, 60);
    EXPECT_EQ(f.window->model().hscmohanlong()->maximum(), 7200);
}

// A failed open makes startup() return before its later steps, so the window keeps the values it
// was constructed with: base note 0, no key preview, a tempo range up to 6000 and its old
// position.
TEST(MainWindowStartup, AnOpenFailureEndsStartUpEarly) {
    WindowFixture f;
    f.out.openResult = {false, QStringLiteral("pulseaudio: connection refused")};
    MainWindow w(f.platform());
    // Taken before startup() so that the check below can tell that the centring step was not
    // reached.
    const QPoint before = w.pos();
    w.startup();
    EXPECT_EQ(f.prompter.reports, QStringList{"pulseaudio: connection refused"});
    EXPECT_FALSE(w.startupCompleted());
    EXPECT_EQ(w.pos(), before);
    EXPECT_EQ(w.live().basenote, 0);
    EXPECT_FALSE(w.keys().preview());
    EXPECT_EQ(w.model().hscmohanlong()->maximum(), 6000);
    EXPECT_EQ(w.model().hscmohanlong()->value(), 3000);
    EXPECT_TRUE(f.out.messages.empty()); // no program change
    // The lists were filled and the score reset before the output was asked for.
    EXPECT_GT(w.editor().cmbonkai()->count(), 0);

    // Without key preview a key counts only while no control has the keyboard.
    w.show();
    w.activateWindow();
    // Focus only takes effect in an active window, so without this wait the setFocus() calls below
    // could leave the keys going elsewhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.nametext()->setFocus();
    // sendEvent() does not take ownership, so one event on the stack can be sent twice. It goes to
    // the window handle, and Qt passes it on to whichever widget has the focus, as it does with a
    // real key.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier);
    QCoreApplication::sendEvent(w.windowHandle(), &down);
    EXPECT_TRUE(f.out.messages.empty());
    w.centralWidget()->setFocus();
    QCoreApplication::sendEvent(w.windowHandle(), &down);
    // The base note is still 0, so E with its index 12 sounds 0 + 12 = 12 and not 72.
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(12)}));
}

// Start-up must not block while the output prepares itself. The loop runs the same start with an
// open that later succeeds and one that later fails, as the two may differ only in what is
// reported.
TEST(MainWindowStartup, ASynthStillLoadingIsNotWaitedForAndOpensWhenReady) {
    for (const bool opens : {true, false}) {
        WindowFixture f;
        f.out.stillPreparing = true;
        if (!opens)
            f.out.openResult = {false, QStringLiteral("pulseaudio: connection refused")};
        auto w = std::make_unique<MainWindow>(f.platform());
        w->startup();
        // The window is ready to play; its first program waits in the output.
        EXPECT_EQ(f.out.opens, 0);
        // Completed although nothing has been opened yet. In the test above a failed open left
        // this false, because there the result was known during startup().
        EXPECT_TRUE(w->startupCompleted());
        EXPECT_EQ(w->live().basenote, 60);
        EXPECT_TRUE(w->keys().preview());
        EXPECT_EQ(w->model().hscmohanlong()->value(), 3600);
        EXPECT_EQ(f.out.messages, (Msgs{midimsg::programChange(instruments()[0].program)}));

        f.out.finishPreparing(); // on the loading thread: the open comes through the event loop
        // Still 0 right after the callback: the open is only queued by then, and the next
        // processEvents() carries it out on the window's own thread.
        EXPECT_EQ(f.out.opens, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.out.opens, 1);
        EXPECT_EQ(f.prompter.reports,
                  opens ? QStringList{} : QStringList{"pulseaudio: connection refused"});
        EXPECT_TRUE(w->startupCompleted()); // a late failure leaves the window playing, silent
    }
    // A window closed before the synth is ready is not called back.
    WindowFixture f;
    f.out.stillPreparing = true;
    // Held by a pointer so that the window can be destroyed while the fake output, which keeps the
    // callback, lives on.
    auto w = std::make_unique<MainWindow>(f.platform());
    w->startup();
    // Shows that a callback was registered at all; without this the last check would also pass if
    // none had ever been set.
    ASSERT_TRUE(f.out.onPrepared);
    // Destroying the window has to clear the callback, or the output would later call into a
    // window that is gone.
    w.reset();
    EXPECT_FALSE(f.out.onPrepared);
}

// Each case gets a fresh window and is compared with the full message list, so a message too many
// fails as surely as one missing. A press that sounds sends allSoundOff before its noteOn, which
// keeps one note at a time; a release sends the noteOff of its own key.
TEST(MainWindowKeys, KeySequencesSendExactlyTheseMessages) {
    struct Step {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers mods;
        // The auto-repeat mark of the event. Marked releases send nothing, and a marked press is
        // silent while its key is still the last one down.
        bool repeat;
    };
    const auto P = QEvent::KeyPress;
    const auto R = QEvent::KeyRelease;
    const auto none = Qt::NoModifier;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Msgs expected;
    };
    // The case of E and R shows how lastkey works. R cuts E off and becomes the last key; letting
    // E go still sends noteOff(72) and leaves no last key, so the next repeat press of R counts as
    // new and sounds 73 again. In the held E cases no other key comes between, so the repeats find
    // E as the last key and stay silent.
    const Case cases[] = {
        {"first key after start-up, 1",
         {{P, Qt::Key_1, none, false}, {R, Qt::Key_1, none, false}},
         {midimsg::allSoundOff, midimsg::noteOn(60), midimsg::noteOff(60)}},
        {"held E sounds once (repeats as release+press pairs)",
         {{P, Qt::Key_E, none, false},
          {R, Qt::Key_E, none, true},
          {P, Qt::Key_E, none, true},
          {R, Qt::Key_E, none, true},
          {P, Qt::Key_E, none, true},
          {R, Qt::Key_E, none, false}},
         {midimsg::allSoundOff, midimsg::noteOn(72), midimsg::noteOff(72)}},
        {"held E reported as presses only (detectable auto-repeat)",
         {{P, Qt::Key_E, none, false},
          {P, Qt::Key_E, none, false},
          {P, Qt::Key_E, none, false},
          {R, Qt::Key_E, none, false}},
         {midimsg::allSoundOff, midimsg::noteOn(72), midimsg::noteOff(72)}},
        {"E then R while holding E, release E, R repeats",
         {{P, Qt::Key_E, none, false},
          {P, Qt::Key_R, none, false},
          {R, Qt::Key_E, none, false},
          {R, Qt::Key_R, none, true},
          {P, Qt::Key_R, none, true},
          {R, Qt::Key_R, none, false}},
         {midimsg::allSoundOff, midimsg::noteOn(72), midimsg::allSoundOff, midimsg::noteOn(73),
          midimsg::noteOff(72), midimsg::allSoundOff, midimsg::noteOn(73), midimsg::noteOff(73)}},
        {"space bar is 96",
         {{P, Qt::Key_Space, none, false}, {R, Qt::Key_Space, none, false}},
         {midimsg::allSoundOff, midimsg::noteOn(96), midimsg::noteOff(96)}},
        {"Shift+Q plays Q",
         {{P, Qt::Key_Q, Qt::ShiftModifier, false}, {R, Qt::Key_Q, Qt::ShiftModifier, false}},
         {midimsg::allSoundOff, midimsg::noteOn(70), midimsg::noteOff(70)}},
        {"keypad digit and arrows play nothing",
         {{P, Qt::Key_5, Qt::KeypadModifier, false},
          {R, Qt::Key_5, Qt::KeypadModifier, false},
          {P, Qt::Key_Left, none, false},
          {R, Qt::Key_Left, none, false},
          {P, Qt::Key_F1, none, false}},
         {}},
        {"Esc release ends key index 0",
         {{P, Qt::Key_Escape, none, false}, {R, Qt::Key_Escape, none, false}},
         {midimsg::noteOff(60)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.start();
        for (const auto& s : c.steps)
            f.key(s.type, s.key, s.mods, s.repeat);
        EXPECT_EQ(f.out.messages, c.expected);
        EXPECT_EQ(f.window->live().lastkey, -1);
        // The Esc case is picked out by its expected list, the only one that is a lone
        // noteOff(60). Its press is silent; its release acts as key index 0, 60 + 0, and also sets
        // stopflag.
        if (c.expected == Msgs{midimsg::noteOff(60)}) {
            EXPECT_TRUE(f.window->live().stopflag);
        }
    }
}

TEST(MainWindowKeys, AReleaseWaitsForTheRepeatPressItPairsWith) {
    // X11 repeats a held key as release + press with one timestamp; Qt marks
    // the pair only when it has both in hand.
    WindowFixture f;
    f.start();
    // From here on a release is kept back until it is clear whether a press of the same key
    // belongs to it. Switched on by hand, so the test does not depend on the platform it runs on.
    f.window->keys().setPairRepeats(true);
    const auto send = [&](QEvent::Type type, int key, quint64 at) {
        QKeyEvent ev(type, key, Qt::NoModifier);
        // The pairing goes by the time stamps of the events and not by when they are handled, so
        // the test sets them itself.
        ev.setTimestamp(at);
        QCoreApplication::sendEvent(f.win(), &ev);
    };
    const auto P = QEvent::KeyPress;
    const auto R = QEvent::KeyRelease;
    send(P, Qt::Key_E, 100);
    send(R, Qt::Key_E, 500); // an unmarked repeat pair
    send(P, Qt::Key_E, 500);
    // One millisecond apart, 530 and 531, still counts as a pair; the two stamps need not be
    // equal.
    send(R, Qt::Key_E, 530);
    send(P, Qt::Key_E, 531);
    // Five events give one sounding note: both releases were swallowed together with the presses
    // that followed them.
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(72)}));

    send(R, Qt::Key_E, 900); // let go: heard once no press pairs with it
    // No press follows this release, so it comes out later, from the event loop. The macro keeps
    // the loop running until the third message is there, for at most two seconds.
    QTRY_COMPARE_WITH_TIMEOUT(f.out.messages.size(), std::size_t(3), 2000);
    EXPECT_EQ(f.out.messages.back(), midimsg::noteOff(72));

    // A press of another key sends a held release first, in order.
    f.out.messages.clear();
    send(P, Qt::Key_R, 1000);
    send(R, Qt::Key_R, 1100);
    // Only 5 ms after R's release, but a different key, so the two are no pair. The release goes
    // out within this call, without the event loop, and so ahead of T's own messages.
    send(P, Qt::Key_T, 1105);
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(73), midimsg::noteOff(73),
                                    midimsg::allSoundOff, midimsg::noteOn(74)}));
    // Esc is never held back.
    f.out.messages.clear();
    send(R, Qt::Key_Escape, 2000);
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::noteOff(60)}));
    EXPECT_TRUE(f.window->live().stopflag);
}

// With key preview on, the window sees a key before the focused control and still passes it on.
// The same key must therefore sound (A is 80, 1 is 60) and reach the text.
TEST(MainWindowKeys, TypingInTheTitleBoxPlaysAndTypes) {
    WindowFixture f;
    f.start();
    f.window->nametext()->clear();
    f.window->nametext()->setFocus();
    QTest::keyClick(f.win(), Qt::Key_A);
    QTest::keyClick(f.win(), Qt::Key_1);
    EXPECT_EQ(f.window->nametext()->text(), "a1");
    EXPECT_EQ(f.out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(80), midimsg::noteOff(80),
                    midimsg::allSoundOff, midimsg::noteOn(60), midimsg::noteOff(60)}));
}

// Triggering an item sends its program even if it is checked already, hence programChange(0) twice
// at the start. The check marks behave as one group: exactly one of the three is set, and a second
// trigger does not clear it.
TEST(MainWindowMenus, InstrumentItemsMoveTheCheckAndSendTheirProgram) {
    WindowFixture f;
    f.start();
    const Menus& m = f.window->menus();
    m.piano->trigger();
    m.piano->trigger(); // already checked: sent again, stays checked
    m.guiter->trigger();
    m.organ->trigger();
    m.guiter->trigger();
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::programChange(0), midimsg::programChange(0),
                                    midimsg::programChange(24), midimsg::programChange(20),
                                    midimsg::programChange(24)}));
    EXPECT_FALSE(m.organ->isChecked());
    EXPECT_FALSE(m.piano->isChecked());
    EXPECT_TRUE(m.guiter->isChecked());
    m.piano->trigger();
    m.piano->trigger();
    EXPECT_TRUE(m.piano->isChecked());
    EXPECT_FALSE(m.guiter->isChecked());
}

// The output is silenced as the window closes but is closed only when the window object is
// destroyed. Both ways out, the menu item and closing the window itself, have to give the same
// counts.
TEST(MainWindowMenus, EndAndClosingShutDownWithoutAQuestion) {
    for (bool viaMenu : {true, false}) {
        WindowFixture f;
        f.start();
        f.window->score().onpusu = 3; // an unsaved score asks nothing either
        if (viaMenu)
            f.window->menus().end->trigger();
        else
            f.window->close();
        EXPECT_FALSE(f.window->isVisible());
        EXPECT_EQ(f.out.resets, 1);
        EXPECT_EQ(f.out.closes, 0); // silent at once; closed once the window is gone
        EXPECT_TRUE(f.prompter.questions.isEmpty());
        // Destroys the window while the fixture and its fake output stay, so the close count can
        // still be read afterwards.
        f.window.reset();
        EXPECT_EQ(f.out.closes, 1);
    }
}

namespace {

// Fills the score without a file: one note coded "04" for each character, from slot 1 up, so "ET"
// puts E in slot 1 and T in slot 2. The buttons are enabled at the end because click() on a
// disabled button does nothing, and the tests would then wait for a performance that had not
// begun.
void loadNotes(MainWindow& w, const QString& pitches) {
    Score& s = w.score();
    for (int i = 0; i < pitches.size(); ++i)
        s.fumen.set(i + 1, FumenData(QString(pitches[i]), "04", " ", " ", ""));
    s.onpusu = static_cast<int>(pitches.size());
    w.ops().showpage(1);
    w.practice().cmdstart()->setEnabled(true);
    w.model().cmdmohan()->setEnabled(true);
}

} // namespace

// Traces a practice of two notes. The wrong R leaves fumenno at 1, the right E moves it to 2, and
// Esc stands in for T and passes the last note, which ends the practice and gives the button its
// first caption back.
TEST(MainWindowPerformances, KeyReleasesDriveThePracticeThroughTheRealWindow) {
    WindowFixture f;
    f.start();
    loadNotes(*f.window, "ET");
    f.window->practice().cmdstart()->click();
    ASSERT_TRUE(f.window->practice().playing);
    f.press(Qt::Key_R); // wrong key: sounds, nothing moves
    f.release(Qt::Key_R);
    EXPECT_EQ(f.window->score().fumenno, 1);
    f.press(Qt::Key_E);
    f.release(Qt::Key_E);
    EXPECT_EQ(f.window->score().fumenno, 2);
    // cell(0, 1) is the first note, the one just passed, and not the current one.
    EXPECT_EQ(f.window->grid().cell(0, 1).onpuColor, QColor(255, 0, 0));
    f.press(Qt::Key_Escape); // counts as right
    f.release(Qt::Key_Escape);
    EXPECT_FALSE(f.window->practice().playing); // the score ran out and stopped
    EXPECT_EQ(f.window->practice().cmdstart()->text(), "演奏開始");
}

// The close comes while the first note is being waited out. The performance must finish that note,
// leave its loop before T begins and show no closing message, while the output is reset once as in
// any other close.
TEST(MainWindowPerformances, ClosingDuringAModelPerformanceEndsTheNoteThenShutsDown) {
    WindowFixture f;
    f.start();
    loadNotes(*f.window, "ETY");
    bool closed = false;
    f.clock.duringWait = [&](std::int64_t, std::int64_t) {
        if (!closed) {
            closed = true;
            // Queued and not called directly, so the window closes from the event loop after the
            // wait and not in the middle of it. The flag keeps later waits from asking again.
            QMetaObject::invokeMethod(f.window.get(), &QWidget::close, Qt::QueuedConnection);
        }
    };
    f.window->model().cmdmohan()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.window->model().running());
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_TRUE(f.prompter.reports.isEmpty());
    EXPECT_EQ(f.out.resets, 1);
    // Only the note that was sounding was played to its end.
    EXPECT_EQ(std::count(f.out.messages.begin(), f.out.messages.end(), midimsg::noteOn(74)), 0);
}

TEST(MainWindowMenus, KeysAreSilentWhileTheAboutBoxIsOpen) {
    WindowFixture f;
    f.start();
    bool sawBox = false;
    // trigger() does not return until the box is closed. The zero timer fires in the box's own
    // event loop, which is the only chance to send keys while it is open, and it must also close
    // the box or the test would hang.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        sawBox = box != nullptr;
        // Through the window system, as a real key reaches the blocked main window.
        QTest::keyPress(f.win(), Qt::Key_E);
        QTest::keyRelease(f.win(), Qt::Key_E);
        if (box)
            box->close();
    });
    f.window->menus().Versionaction->trigger();
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(f.out.messages.empty());
    QTest::keyPress(f.win(), Qt::Key_E); // and they sound again once it is closed
    EXPECT_EQ(f.out.messages, (Msgs{midimsg::allSoundOff, midimsg::noteOn(72)}));
}

// Four equal notes, and "E" tapped while the pass after note 1 runs, through the
// window's own key path; once with releases held back for a repeat press (an X
// server without detectable auto-repeat), once as a release comes elsewhere.
TEST(MainWindowPerformances, AKeyTappedBetweenModelNotesEndsBeforeTheNextNoteBegins) {
    for (bool pairRepeats : {true, false}) {
        SCOPED_TRACE(pairRepeats ? "releases held back" : "releases at once");
        WindowFixture f;
        f.start();
        f.window->keys().setPairRepeats(pairRepeats);
        loadNotes(*f.window, "EEEE");
        // Stamps each recorded message with the fake clock, so the times below are exact and do
        // not depend on the speed of the machine.
        f.out.clockMs = [&f] { return f.clock.ms(); };
        bool tapped = false;
        f.clock.duringWait = [&](std::int64_t, std::int64_t) {
            if (tapped)
                return;
            tapped = true; // queued now, delivered in the pass after note 1
            // postEvent() takes ownership of the event, so these are made with new and not deleted
            // here.
            QCoreApplication::postEvent(f.win(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier));
            QCoreApplication::postEvent(
                f.win(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier));
        };
        f.out.timed.clear();
        f.window->model().cmdmohan()->click();

        using Sent = RecordingMidiOutput::Sent;
        const auto on = midimsg::noteOn(72);
        const auto off = midimsg::noteOff(72);
        const auto cut = midimsg::allSoundOff;
        // Each note lasts 900 ms, so four end at 3600. At 900 the first cut ends note 1 and the
        // second belongs to the tapped key, which sounds and ends before note 2 starts at that
        // same time. The doubled cut at 3600 is the end of note 4 followed by the end of the
        // performance. Both runs share this list: a release held back for a repeat press must also
        // come out before note 2, or its noteOff(72) would cut that note, which has the same
        // pitch.
        const std::vector<std::pair<std::uint32_t, std::int64_t>> expected{
            {on, 0},    {cut, 900},  {cut, 900}, {on, 900},   {off, 900}, // note 1, the key
            {on, 900},  {cut, 1800},                                      // note 2, whole
            {on, 1800}, {cut, 2700}, {on, 2700}, {cut, 3600}, {cut, 3600}};
        std::vector<std::pair<std::uint32_t, std::int64_t>> got;
        for (const Sent& s : f.out.timed)
            got.emplace_back(s.message, s.atMs);
        EXPECT_EQ(got, expected);
        // Nothing of the key comes later, however long the loop runs on.
        QTest::qWait(60);
        EXPECT_EQ(f.out.timed.size(), expected.size());
    }
}

// An open list is a window of its own that receives the keys in place of the main window. They
// must sound from there as well, without being taken away from the list.
TEST(MainWindowKeys, KeysPlayWhileAListsPopupIsOpenAndItStillGetsItsKeys) {
    WindowFixture f;
    f.start();
    QComboBox* onkai = f.window->editor().cmbonkai(); // "音階"
    onkai->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The list grabs the keyboard: keys come to its own window.
    QTest::keyPress(popup->windowHandle(), Qt::Key_E);
    QTest::keyRelease(popup->windowHandle(), Qt::Key_E);
    EXPECT_EQ(f.out.messages,
              (Msgs{midimsg::allSoundOff, midimsg::noteOn(72), midimsg::noteOff(72)}));
    // Read from the list after E was typed, since the list may have used the letter to move its
    // own selection; the expected choice is then simply one row further.
    const int row = onkai->view()->currentIndex().row();
    QTest::keyClick(popup->windowHandle(), Qt::Key_Down);
    QTest::keyClick(popup->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(onkai->currentIndex(), row + 1);
}

// A key held while the keyboard goes elsewhere: its release would never come
// back, so its note ends at once; the practice does not count it as played.
TEST(MainWindowKeys, AHeldKeyEndsWhenAMenuOrAnotherWindowTakesTheKeyboard) {
    // Two ways to lose the keyboard: a menu, which leaves the window active, and another window,
    // which takes activation too. The rest of the test is the same for both.
    const std::function<void(WindowFixture&, QWidget&)> takeKeyboard[] = {
        [](WindowFixture& f, QWidget&) {
            QMenu* file = f.window->menus().file;
            file->popup(f.window->mapToGlobal(QPoint(10, 10)));
            EXPECT_TRUE(file->isVisible());
        },
        [](WindowFixture&, QWidget& other) {
            other.show();
            other.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        },
    };
    for (const auto& take : takeKeyboard) {
        WindowFixture f;
        f.start();
        // Q is the right answer to the first note, so if the forced end of the key counted as a
        // release, fumenno would move to 2.
        loadNotes(*f.window, "QT");
        f.window->practice().cmdstart()->click();
        ASSERT_TRUE(f.window->practice().playing);
        f.out.messages.clear();
        QWidget other;
        f.press(Qt::Key_Q);
        take(f, other);
        // The noteOff is already there although no release has been sent: losing the keyboard
        // brought it about.
        EXPECT_EQ(f.out.messages,
                  (Msgs{midimsg::allSoundOff, midimsg::noteOn(70), midimsg::noteOff(70)}));
        EXPECT_EQ(f.window->score().fumenno, 1);

        // Back in the window, the release of that key is no release any more.
        if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            open->close();
        other.close();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        f.release(Qt::Key_Q);
        // Still the three messages from before. The key was already given up, so its late release
        // neither sounds nor counts.
        EXPECT_EQ(f.out.messages.size(), 3u);
        EXPECT_EQ(f.window->score().fumenno, 1);
        f.press(Qt::Key_Q); // a new press plays and counts again
        f.release(Qt::Key_Q);
        EXPECT_EQ(f.window->score().fumenno, 2);
    }
}

// A message stays through menus until the next one, and one too long for the bar shows
// whole in the bar's tool tip.
TEST(MainWindowStatus, AMessageOutlivesMenusAndALongOneShowsWholeInTheToolTip) {
    WindowFixture f;
    f.start();
    QStatusBar* bar = f.window->statusbar();
    // Sends the event a resting mouse would cause and returns the tip that is up, or an empty
    // string if there is none.
    const auto tipFor = [&] {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 5), bar->mapToGlobal(QPoint(20, 5)));
        QCoreApplication::sendEvent(bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString longText =
        QStringLiteral("「とても長い名前の歌.mid」を読み込みました（Melody、832音符）。"
                       "166個の長さを近い音符・休符に合わせました。12個の和音は一番高い音に"
                       "しました。");
    // tip tells whether the text is too long for the bar; a text that fits must not bring up a tip
    // that merely repeats it.
    const struct {
        QString text;
        bool tip;
    } cases[] = {{longText, true}, {QStringLiteral("「a.mid」に書き出しました。"), false}};
    for (const auto& c : cases) {
        f.window->showStatus(c.text);
        EXPECT_EQ(tipFor(), c.tip ? c.text : QString()) << c.text.toStdString();

        // Opened from the menu bar, as the user opens it: its tips go to the window.
        QMenu* file = f.window->menus().file;
        f.window->menuBar()->setActiveAction(file->menuAction());
        ASSERT_TRUE(file->isVisible());
        // Passing over an item makes Qt send its status tip to the window, and an empty one would
        // normally clear the bar. Each item is passed so that none of them can wipe the message.
        for (QAction* a : file->actions())
            if (!a->isSeparator())
                QTest::mouseMove(file, file->actionGeometry(a).center());
        file->setActiveAction(file->actions().first());
        file->close();
        EXPECT_EQ(bar->currentMessage(), c.text);
    }
    // An empty message clears the bar, and no tip may remain from an earlier text.
    f.window->showStatus(QString());
    EXPECT_EQ(tipFor(), QString());
}
