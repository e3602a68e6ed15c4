// A large file is read off the window's thread: the window runs on meanwhile, drops key
// presses, shows a progress bar, and Esc gives the read up.
#include "app/importcommands.h"
#include "app/importrunner.h"
#include "sound/midimsg.h"
#include "windowfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// A reader that holds on until the test lets it go, then gives a two-note melody.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> reading{false};
};

ImportCommands::Format slowFormat(std::shared_ptr<Gate> gate) {
    return {QStringLiteral("Slow"),
            [](const QByteArray& head, const QString&) { return head.startsWith("SLOW"); },
            [gate](const QByteArray&, const QString&) {
                gate->reading = true;
                // Bounded, so that a broken test cannot hang the run.
                for (int i = 0; i < 60000 && !gate->open; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                MelodyRead read;
                read.ok = true;
                MelodyTrack t;
                t.notes = {{0, 480, 72, QStringLiteral("か")}, {480, 480, 74, {}}};
                read.source.tracks.push_back(t);
                return read;
            }};
}

} // namespace

TEST(LargeImport, TheWindowRunsOnWhileTheReadTakesItsTimeAndEscGivesItUp) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "the read ends");
        WindowFixture f;
        f.start();
        QTemporaryDir dir;
        const QString path = dir.filePath("slow.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SLOW" + QByteArray(ImportRunner::kOffThreadBytes, 'x'));
        file.close();
        auto gate = std::make_shared<Gate>();
        f.window->imports().addFormat(slowFormat(gate));

        // A score file to hand over while the import waits.
        const QString handed = dir.filePath("handed.txt");
        QFile score(handed);
        ASSERT_TRUE(score.open(QIODevice::WriteOnly));
        score.write("kelvitan\r\nF13000handed\r\nE04   \r\nenddata\r\n");
        score.close();

        // Runs on the window's thread while the import waits: once the progress bar shows,
        // a note key is pressed (dropped) and a file is handed over (it waits), then the
        // read is let go or Esc is pressed.
        bool progressShown = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* progress = f.window->statusbar()->findChild<QWidget*>("importprogress");
            if (!gate->reading || !progress || !progress->isVisible())
                return;
            watch.stop();
            progressShown = true;
            f.press(Qt::Key_1);
            f.release(Qt::Key_1);
            f.window->openFile(handed);
            if (escape)
                f.press(Qt::Key_Escape);
            else
                gate->open = true;
        });
        watch.start();
        const bool imported = f.window->imports().importPath(path);
        gate->open = true;
        QThreadPool::globalInstance()->waitForDone();

        EXPECT_TRUE(progressShown);
        EXPECT_EQ(f.window->statusbar()->findChild<QWidget*>("importprogress"), nullptr);
        for (const quint32 m : f.out.messages)
            EXPECT_NE(m, midimsg::noteOn(60)) << "a key pressed during the read sounded";
        EXPECT_EQ(imported, !escape);
        EXPECT_EQ(f.window->score().onpusu, escape ? 0 : 2);
        EXPECT_EQ(f.window->statusbar()->currentMessage(),
                  escape ? QStringLiteral("「slow.bin」の読み込みを中止しました。")
                         : QStringLiteral("「slow.bin」を読み込みました（2音符）。"));
        EXPECT_TRUE(f.prompter.reports.isEmpty());

        // The handed-over file opens once the import is over.
        for (int i = 0; i < 1000 && f.window->score().onpusu != 1; ++i)
            QTest::qWait(10);
        EXPECT_EQ(f.window->score().onpusu, 1);
        EXPECT_EQ(f.window->nametext()->text(), "handed");
    }
}
