#include "aboutbox.h"
#include "app/version.h"
#include "handover.h"
#include "help.h"
#include "mainwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/instancelock.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "midiapi/rtmidiinput.h"
#include "midiapi/rtmidioutput.h"
#include "midiapi/windowraise.h"
#include "midiinputmenu.h"
#include "record/practicestore.h"
#include "sound/instruments.h"
#include "view/extensionstyle.h"
#include "view/fontwarmup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <optional>

using namespace kelvitan;

namespace {

// A second copy ends within a second, whether the running one answers or not.
constexpr std::chrono::milliseconds kHandOverBudget{700};

struct Options {
    QString midiPort;
    QString midiIn;
    bool midiVirtual = false;
    bool listPorts = false;
    QString soundfont;
    int audioBuffer = SynthOptions::kDefaultPulseBuffer;
    bool audioBufferFixed = false; // given: the buffer never grows
    QString file;
    QString error; // a value the program cannot use, said in one line
};

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kelvitan: the computer keyboard as a small organ for practising melodies."));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("midi-port"),
                            QStringLiteral("Send to the existing MIDI port NAME instead of the "
                                           "built-in synthesizer."),
                            QStringLiteral("NAME"));
    QCommandLineOption virt(QStringLiteral("midi-virtual"),
                            QStringLiteral("Open a virtual MIDI output port \"Kelvitan\" for other "
                                           "programs to connect to."));
    QCommandLineOption list(QStringLiteral("list-midi-ports"),
                            QStringLiteral("Print the MIDI output and input ports and exit."));
    QCommandLineOption in(QStringLiteral("midi-in"),
                          QStringLiteral("Play and practise on the MIDI keyboard at input port "
                                         "NAME."),
                          QStringLiteral("NAME"));
    QCommandLineOption sf(QStringLiteral("soundfont"),
                          QStringLiteral("Use the SoundFont FILE for the built-in synthesizer."),
                          QStringLiteral("FILE"));
    QCommandLineOption buffer(
        QStringLiteral("audio-buffer"),
        QStringLiteral("Buffer FRAMES frames (%1 to %2) of the built-in synthesizer's sound in "
                       "PulseAudio. Without it the buffer starts at %3 frames and grows after a "
                       "dropout. Fewer frames sound sooner but may drop out on a busy machine. A "
                       "running JACK server is used in its stead, at its own period.")
            .arg(SynthOptions::kMinPulseBuffer)
            .arg(SynthOptions::kMaxPulseBuffer)
            .arg(SynthOptions::kDefaultPulseBuffer),
        QStringLiteral("FRAMES"));
    parser.addOptions({port, virt, list, sf, in, buffer});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A score file to open, or a MIDI or MusicXML file to import."),
        QStringLiteral("[FILE]"));
    parser.process(app);
    Options o;
    o.midiPort = parser.value(port);
    o.midiIn = parser.value(in);
    o.midiVirtual = parser.isSet(virt);
    o.listPorts = parser.isSet(list);
    o.soundfont = parser.value(sf);
    if (parser.isSet(buffer)) {
        bool ok = false;
        o.audioBuffer = parser.value(buffer).toInt(&ok);
        o.audioBufferFixed = true;
        if (!ok || o.audioBuffer < SynthOptions::kMinPulseBuffer ||
            o.audioBuffer > SynthOptions::kMaxPulseBuffer)
            o.error = QStringLiteral("--audio-buffer takes a number of frames from %1 to %2, not "
                                     "\"%3\".")
                          .arg(SynthOptions::kMinPulseBuffer)
                          .arg(SynthOptions::kMaxPulseBuffer)
                          .arg(parser.value(buffer));
    }
    if (!parser.positionalArguments().isEmpty())
        o.file = parser.positionalArguments().constFirst();
    return o;
}

SynthOptions defaultSynth() {
    SynthOptions synth;
    synth.firstProgram = instruments()[0].program; // the organ the start-up selects
    return synth;
}

std::unique_ptr<MidiOutput> makeOutput(const Options& o) {
    if (!o.midiPort.isEmpty())
        return RtMidiOutput::forPort(o.midiPort);
    if (o.midiVirtual)
        return RtMidiOutput::virtualPort(QStringLiteral("Kelvitan"));
    SynthOptions synth = defaultSynth();
    synth.soundfont = o.soundfont;
    synth.pulseBufferFrames = o.audioBuffer;
    synth.pulseBufferFixed = o.audioBufferFixed;
    return std::make_unique<FluidSynthOutput>(synth);
}

// A start without options (a score file at most) needs nothing from Qt to know
// its output: the single-instance check and the synth can begin at once.
bool plainStart(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Another copy running ends this one before it touches the display; the
    // SoundFont is then read while Qt starts and the window is built.
    std::optional<InstanceLock> lock;
    std::unique_ptr<MidiOutput> output;
    if (plainStart(argc, argv)) {
        lock.emplace();
        if (!lock->acquire()) {
            QCoreApplication core(argc, argv); // no display: the second copy shows nothing
            HandOver::send(argc > 1 ? QFile::decodeName(argv[1]) : QString(), kHandOverBudget);
            return 0;
        }
        output = std::make_unique<FluidSynthOutput>(defaultSynth());
        output->prepare();
    }

    // Options are read before the display is opened: --help, --list-midi-ports and a
    // wrong value work in a terminal without one.
    std::optional<Options> parsed;
    if (!lock) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kelvitan"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KELVITAN_VERSION));
        parsed = parseOptions(core);
        if (!parsed->error.isEmpty()) {
            std::fprintf(stderr, "kelvitan: %s\n", parsed->error.toLocal8Bit().constData());
            return 2;
        }
        if (parsed->listPorts) {
            std::printf("MIDI outputs (--midi-port):\n");
            for (const QString& line : RtMidiOutput::listPorts())
                std::printf("%s\n", line.toLocal8Bit().constData());
            std::printf("MIDI inputs (--midi-in):\n");
            for (const QString& line : RtMidiInput::listPorts())
                std::printf("%s\n", line.toLocal8Bit().constData());
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvitan"));
    QApplication::setApplicationVersion(QStringLiteral(KELVITAN_VERSION));
    const auto fonts = warmUpFonts();
    // The style chosen (Qt's default, -style or QT_STYLE_OVERRIDE) stays.
    QApplication::setStyle(new DrawnExtensionStyle(QApplication::style()->name()));
    const Options options = parsed ? *parsed : parseOptions(app);

    if (!lock) {
        lock.emplace();
        if (!lock->acquire()) {
            // another copy runs: it gets the file, and this one shows nothing
            HandOver::send(options.file, kHandOverBudget);
            return 0;
        }
    }
    if (!output) {
        output = makeOutput(options);
        output->prepare(); // the SoundFont is read while the window is built
    }
    // The program speaks Japanese whatever the locale: Qt's own dialogs and
    // buttons (はい, いいえ, キャンセル) too.
    QTranslator qtJapanese;
    if (qtJapanese.load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtJapanese);
    MessageBoxPrompter prompter;
    DialogFileChooser chooser;
    EventLoopClock clock;
    DesktopHelpLauncher help;
    RtMidiInput input;

    Platform platform;
    platform.output = output.get();
    platform.prompter = &prompter;
    platform.chooser = &chooser;
    platform.clock = &clock;
    platform.help = &help;
    platform.input = &input;
    platform.exeDir = QCoreApplication::applicationDirPath();
    // The data folder outlives a restart of the machine, unlike the runtime folder.
    platform.recoveryFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/recovery");
    platform.passageSettings = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                               QStringLiteral("/passages.ini");
    platform.recordPath = PracticeStore::defaultPath();

    MainWindow window(platform);
    prompter.setOwner(&window);
    window.startup();
    window.show();
    // On the screen at once: what start-up still does (the hand-over's socket, the
    // window's icon) comes after.
    sendToWindowSystem();
    if (!options.midiIn.isEmpty())
        window.midiInput().connectPort(options.midiIn);
    if (!options.file.isEmpty())
        QTimer::singleShot(0, &window, [&window, &options] { window.openFile(options.file); });
    // Files started with a second copy come in once start-up is done.
    HandOver handOver;
    PendingHandOver pending([&window](const QString& path) { window.openFile(path); });
    // However many hand-overs come at once, the window comes up once for them.
    QTimer raise;
    raise.setSingleShot(true);
    raise.setInterval(0);
    QObject::connect(&raise, &QTimer::timeout, &window,
                     [&window] { bringProgramToFront(&window); });
    const auto raiseSoon = [&raise] {
        if (!raise.isActive())
            raise.start();
    };
    QObject::connect(&handOver, &HandOver::raiseRequested, &window, raiseSoon);
    QObject::connect(&handOver, &HandOver::fileHanded, &window,
                     [&pending, raiseSoon](const QString& path) {
                         raiseSoon();
                         pending.hand(path);
                     });
    handOver.listen();
    const int rc = app.exec();
    // The window is gone and the output silent: a new start may run now, while
    // the output closes (through JACK that takes a second or more).
    lock.reset();
    return rc;
}
