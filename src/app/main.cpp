#include "aboutbox.h"
#include "help.h"
#include "mainwindow.h"
#include "midiapi/filechooser.h"
#include "midiapi/fluidsynthoutput.h"
#include "midiapi/instancelock.h"
#include "midiapi/notewait.h"
#include "midiapi/prompter.h"
#include "midiapi/rtmidioutput.h"
#include "sound/instruments.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

using namespace kelvitan;

namespace {

struct Options {
    QString midiPort;
    bool midiVirtual = false;
    bool listPorts = false;
    QString soundfont;
    QString file;
};

Options parseOptions(const QApplication& app) {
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
                            QStringLiteral("Print the MIDI output ports and exit."));
    QCommandLineOption sf(QStringLiteral("soundfont"),
                          QStringLiteral("Use the SoundFont FILE for the built-in synthesizer."),
                          QStringLiteral("FILE"));
    parser.addOptions({port, virt, list, sf});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A score file to open."),
                                 QStringLiteral("[FILE]"));
    parser.process(app);
    Options o;
    o.midiPort = parser.value(port);
    o.midiVirtual = parser.isSet(virt);
    o.listPorts = parser.isSet(list);
    o.soundfont = parser.value(sf);
    if (!parser.positionalArguments().isEmpty())
        o.file = parser.positionalArguments().constFirst();
    return o;
}

std::unique_ptr<MidiOutput> makeOutput(const Options& o) {
    if (!o.midiPort.isEmpty())
        return RtMidiOutput::forPort(o.midiPort);
    if (o.midiVirtual)
        return RtMidiOutput::virtualPort(QStringLiteral("Kelvitan"));
    SynthOptions synth;
    synth.soundfont = o.soundfont;
    synth.firstProgram = instruments()[0].program; // the organ the start-up selects
    return std::make_unique<FluidSynthOutput>(synth);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvitan"));
    QApplication::setApplicationVersion(QStringLiteral("1.09"));
    const Options options = parseOptions(app);

    if (options.listPorts) {
        for (const QString& line : RtMidiOutput::listPorts())
            std::printf("%s\n", line.toLocal8Bit().constData());
        return 0;
    }

    InstanceLock lock;
    if (!lock.acquire())
        return 0; // another copy runs: leave it undisturbed, show nothing

    std::unique_ptr<MidiOutput> output = makeOutput(options);
    output->prepare(); // the SoundFont is read while the window is built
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

    Platform platform;
    platform.output = output.get();
    platform.prompter = &prompter;
    platform.chooser = &chooser;
    platform.clock = &clock;
    platform.help = &help;
    platform.exeDir = QCoreApplication::applicationDirPath();

    MainWindow window(platform);
    prompter.setOwner(&window);
    window.startup();
    window.show();
    if (!options.file.isEmpty())
        QTimer::singleShot(0, &window, [&window, &options] { window.openScore(options.file); });
    return app.exec();
}
