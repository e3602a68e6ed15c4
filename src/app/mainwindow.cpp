#include "mainwindow.h"

#include "aboutbox.h"
#include "accompanimentsetup.h"
#include "clipboardcommand.h"
#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "filedrop.h"
#include "guidesetup.h"
#include "help.h"
#include "importcommands.h"
#include "interchange/filekind.h"
#include "keyrouter.h"
#include "midiapi/fileread.h"
#include "midiapi/keyfilter.h"
#include "midiapi/midiinput.h"
#include "midiapi/midioutput.h"
#include "midiapi/outputsummary.h"
#include "midiapi/prompter.h"
#include "midiinputmenu.h"
#include "notenameoptions.h"
#include "passagesetup.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "perform/scheduler.h"
#include "recordsetup.h"
#include "recovery.h"
#include "score/scorefile.h"
#include "scorefilecommands.h"
#include "songbookmenu.h"
#include "sound/instruments.h"
#include "sound/midimsg.h"
#include "statusmessages.h"
#include "timedsetup.h"
#include "view/notegrid.h"
#include "view/paging.h"
#include "view/twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

namespace kelvitan {

namespace {
constexpr double kClientWidth = 9795;
constexpr double kClientHeight = 6600;
// A fixed height, so the client area's place in the window is known from outside too.
constexpr double kStatusHeight = 330;
const QString kNoDeviceMessage = QStringLiteral("MIDI出力ﾃﾞﾊﾞｲｽが存在しません");
} // namespace

MainWindow::MainWindow(Platform platform, QWidget* parent)
    : QMainWindow(parent), platform_(platform), live_(*platform.output) {
    setObjectName(QStringLiteral("formkelvitan"));
    setWindowTitle(QStringLiteral("Kelvitan"));
    // The icon's SVG engine (a plugin to load and a drawing to parse) costs more of the
    // start-up than the rest of the title bar: the window is first shown without it.
    QTimer::singleShot(0, this, [this] { setWindowIcon(appIcon()); });
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    central->setFixedSize(twips(kClientWidth), twips(kClientHeight));
    // A click on the window's background takes the keyboard away from the text boxes.
    central->setFocusPolicy(Qt::ClickFocus);
    setCentralWidget(central);

    buildMenus();
    buildTitle(central);

    grid_ = new NoteGrid(central);
    grid_->setGeometry(NoteGrid::placement());
    ops_ = std::make_unique<GridOps>(*grid_, score_, cursor_);

    practice_ = std::make_unique<Practice>(central, *ops_, score_, *platform_.prompter,
                                           PracticeOptions{menus_.OKclick, menus_.oneclick,
                                                           menus_.atlaststop, menus_.atlastrestart,
                                                           menus_.saiten});
    router_ = std::make_unique<KeyRouter>(live_, *practice_);
    modelClock_ = std::make_unique<MidiHoldingClock>(*platform_.clock, *router_);
    model_ = std::make_unique<ModelPerformance>(
        central, *ops_, score_, *platform_.prompter, *platform_.output, *modelClock_, live_,
        practice_->cmdstart(), [this] { return practice_->running(); });

    PerformanceState busy;
    busy.modelRunning = [this] { return model_->running(); };
    busy.practiceRunning = [this] { return practice_->running(); };
    paging_ = std::make_unique<Paging>(central, *ops_, score_, busy);
    editor_ = std::make_unique<EditorPanel>(central, score_, *ops_);
    commands_ = std::make_unique<EditCommands>(central, score_, *ops_, *editor_,
                                               *platform_.prompter, busy, model_->cmdmohan());

    files_ = std::make_unique<ScoreFileCommands>(ScoreFileCommands::Parts{
        this, &score_, ops_.get(), editor_.get(), nametext_, model_.get(), practice_->cmdstart(),
        model_->cmdmohan(), menus_.filesaveup, platform_.prompter, platform_.chooser});
    connect(menus_.fileopen, &QAction::triggered, files_.get(), &ScoreFileCommands::openClick);
    connect(menus_.filesaveup, &QAction::triggered, files_.get(), &ScoreFileCommands::saveClick);
    connect(menus_.filesaveAdd, &QAction::triggered, files_.get(), &ScoreFileCommands::saveAsClick);
    connect(menus_.Clipcopy, &QAction::triggered, this, [this] { copyToClipboard(score_); });
    imports_ = std::make_unique<ImportCommands>(ImportCommands::Parts{
        this, &score_, ops_.get(), editor_.get(), nametext_, model_.get(), platform_.prompter,
        platform_.chooser, files_.get(), [this](const QString& text) { showStatus(text); },
        [this] { return checkedProgram(); }});
    imports_->addMidiItems(menus_.file);
    imports_->addMusicXmlItems(menus_.file);
    if (const QString songs = songBookFolder(platform_.exeDir); !songs.isEmpty())
        songBook_ = new SongBookMenu(*this, menus_.file, songs);
    recovery_ = std::make_unique<Recovery>(
        Recovery::Parts{this, &score_, editor_.get(), nametext_, model_.get(), files_.get(),
                        commands_.get(), menus_.filesaveup, platform_.prompter,
                        [this](const QString& text) { showStatus(text); }},
        platform_.recoveryFolder);
    recovery_->addItem(menus_.file);

    // Mouse clicks leave the keyboard where it was: a focused button or list
    // would otherwise take the space bar (a rest) for itself.
    for (auto* b : central->findChildren<QPushButton*>())
        b->setFocusPolicy(Qt::TabFocus);
    for (auto* c : central->findChildren<QComboBox*>())
        c->setFocusPolicy(Qt::TabFocus);
    connect(practice_->cmdstart(), &QPushButton::clicked, central,
            [central] { central->setFocus(); });
    connect(model_->cmdmohan(), &QPushButton::clicked, central, [central] { central->setFocus(); });

    keys_ = std::make_unique<KeyFilter>(this);
    connect(keys_.get(), &KeyFilter::keyDown, this, &MainWindow::keyDown);
    connect(keys_.get(), &KeyFilter::keyUp, this, &MainWindow::keyUp);
    connect(keys_.get(), &KeyFilter::keyboardLost, this, [this] { live_.letGo(); });
    live_.setPendingReleases([this] { keys_->flushRelease(); });

    // The status bar adds its own height below the client, which keeps its size.
    statusbar_ = new QStatusBar(this);
    statusbar_->setObjectName(QStringLiteral("statusbar"));
    statusbar_->setSizeGripEnabled(false);
    statusbar_->setFixedHeight(twips(kStatusHeight));
    setStatusBar(statusbar_);
    new StatusMessages(*this, *statusbar_);

    guide_ = new GuideSetup(*this);
    scheduler_ = std::make_unique<Scheduler>(*platform_.clock);
    timed_ = new TimedSetup(*this, *scheduler_, platform_.alarm, platform_.settingsFile);
    keys_->setClock([this] { return platform_.clock->now(); });
    router_->setKeyTime([this] { return keys_->pressTime(); });
    passage_ = new PassageSetup(*this, platform_.passageSettings, platform_.recordPath);
    noteNames_ = new NoteNameOptions(*this, menus_.optin);
    if (!platform_.recordPath.isEmpty())
        record_ = new RecordSetup(*this, platform_.recordPath);

    MidiInput* input = platform_.input;
    if (!input) {
        noInput_ = std::make_unique<NullMidiInput>();
        input = noInput_.get();
    }
    connect(input, &MidiInput::note, router_.get(), &KeyRouter::midiNote);
    input->setReceiptClock([clock = platform_.clock] { return clock->now(); });
    menus_.optin->addSeparator()->setObjectName(QStringLiteral("notaction5"));
    midiInput_ = new MidiInputMenu(menus_.optin, *input, *platform_.prompter,
                                   [this](const QString& text) { showStatus(text); });
    connect(midiInput_, &MidiInputMenu::inputClosed, router_.get(), &KeyRouter::midiInputClosed);
    accompaniment_ = new AccompanimentSetup(*this);

    setFixedSize(central->width(),
                 central->height() + menuBar()->sizeHint().height() + statusbar_->height());
    central->setFocus();
    new FileDrop(this, [this](const QString& path) { openFile(path); });
}

MainWindow::~MainWindow() {
    // Before the members it stands on (the practice, the scheduler) go.
    delete timed_;
    timed_ = nullptr;
    platform_.output->whenPrepared({});      // nothing is left to open this window's output
    platform_.output->setStatusListener({}); // its label goes with the window
    shutdown();
    platform_.output->close();
}

void MainWindow::buildTitle(QWidget* central) {
    label1_ = new QLabel(QStringLiteral("曲名"), central);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(fromTwips(1920, 120, 972, 492));
    label1_->setFont(gothicFont(21.75));

    nametext_ = new QLineEdit(QStringLiteral("Kelvitan"), central);
    nametext_->setObjectName(QStringLiteral("nametext"));
    nametext_->setGeometry(fromTwips(2880, 0, 6732, 612));
    nametext_->setAlignment(Qt::AlignCenter);
    nametext_->setMaxLength(kMaxTitleChars); // as long as a score file keeps
    nametext_->setFont(gothicFont(19.5));
    QPalette p = nametext_->palette();
    p.setColor(QPalette::Base, QColor(192, 192, 192));
    nametext_->setPalette(p);
}

void MainWindow::buildMenus() {
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("file"));
    menus_.file = file;
    menus_.fileopen = item(file, "fileopen", QStringLiteral("譜面ファイルを開く"));
    menus_.filesaveup = item(file, "filesaveup", QStringLiteral("譜面ファイルの上書き保存"));
    menus_.filesaveAdd =
        item(file, "filesaveAdd", QStringLiteral("譜面ファイルを名前を付けて保存"));
    menus_.Clipcopy = item(file, "Clipcopy", QStringLiteral("譜面データをクリップボードへコピー"));
    menus_.end = item(file, "end", QStringLiteral("終了"));
    menus_.filesaveup->setEnabled(false);
    connect(menus_.end, &QAction::triggered, this, &QWidget::close);

    QMenu* optin = menuBar()->addMenu(QStringLiteral("Option"));
    optin->setObjectName(QStringLiteral("optin"));
    menus_.optin = optin;
    menus_.neiro = optin->addMenu(QStringLiteral("音色の変更"));
    menus_.neiro->setObjectName(QStringLiteral("neiro"));
    QAction** instrumentItems[] = {&menus_.organ, &menus_.piano, &menus_.guiter};
    for (int i = 0; i < 3; ++i) {
        const auto& ins = instruments()[static_cast<std::size_t>(i)];
        QAction* a = item(menus_.neiro, ins.name, ins.caption);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { instrumentClicked(i); });
        *instrumentItems[i] = a;
    }
    menus_.organ->setChecked(true);
    optin->addSeparator()->setObjectName(QStringLiteral("notaction0"));
    menus_.OKclick = item(optin, "OKclick", QStringLiteral("正解の音が鳴るまで進まない"));
    menus_.oneclick = item(optin, "oneclick", QStringLiteral("１音引く毎に先へ進む"));
    optin->addSeparator()->setObjectName(QStringLiteral("notaction3"));
    menus_.atlaststop =
        item(optin, "atlaststop", QStringLiteral("譜面データがなくなったら演奏を終了する。"));
    menus_.atlastrestart =
        item(optin, "atlastrestart",
             QStringLiteral("譜面データがなくなったら最初に戻って演奏を続ける。"));
    optin->addSeparator()->setObjectName(QStringLiteral("notaction4"));
    menus_.saiten = item(optin, "saiten", QStringLiteral("採点機能を使用する。"));
    // Their check marks and start-up state belong to the practice, which owns them.

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("help"));
    menus_.help = help;
    menus_.mokuzi = item(help, "mokuzi", QStringLiteral("目次"));
    help->addSeparator()->setObjectName(QStringLiteral("notaction2"));
    menus_.Versionaction = item(help, "Versionaction", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    connect(menus_.mokuzi, &QAction::triggered, this,
            [this] { showHelp(this, *platform_.help, platform_.exeDir); });
    connect(menus_.Versionaction, &QAction::triggered, this, [this] { showAboutBox(this); });
}

void MainWindow::startup() {
    keytable_ = makeKeyTable();
    editor_->fillLists();
    ops_->resetcursor();
    live_.lastkey = -1;
    score_.fumen.reset();
    recovery_->announce();

    MidiOutput& out = *platform_.output;
    // A synth still reading its SoundFont is not waited for: the window comes up
    // now and the output opens when the SoundFont is in (finishOpening).
    const bool openLater = out.deviceCount() != 0 && out.preparing();
    if (out.deviceCount() == 0) {
        platform_.prompter->report(kNoDeviceMessage);
    } else if (!openLater) {
        const OpenResult opened = out.open();
        if (!opened.ok) {
            platform_.prompter->report(opened.error);
            return; // the window stays where the system puts it, without sound
        }
    }
    centreOnScreen();
    live_.basenote = 60;
    keys_->setPreview(true);
    model_->hscmohanlong()->setMaximum(7200);
    model_->hscmohanlong()->setValue(3600);
    out.send(midimsg::programChange(instruments()[0].program)); // kept until open, if later
    if (openLater)
        out.whenPrepared([this] {
            QMetaObject::invokeMethod(this, &MainWindow::finishOpening, Qt::QueuedConnection);
        });
    else
        showOutputLabel();
    startupCompleted_ = true;
}

void MainWindow::finishOpening() {
    const OpenResult opened = platform_.output->open();
    if (!opened.ok) {
        // The window is up and plays on without sound.
        platform_.prompter->report(opened.error);
        return;
    }
    showOutputLabel();
}

void MainWindow::showOutputLabel() {
    MidiOutput& out = *platform_.output;
    const QString used = outputSummary(out);
    if (used.isEmpty())
        return;
    auto* label = new QLabel(used, statusbar_);
    label->setObjectName(QStringLiteral("outputlabel"));
    statusbar_->addPermanentWidget(label);
    // A message (what an import approximated) needs the whole width; the output
    // shows again once the message is gone.
    label->setVisible(statusbar_->currentMessage().isEmpty());
    connect(statusbar_, &QStatusBar::messageChanged, label,
            [label](const QString& message) { label->setVisible(message.isEmpty()); });
    // The sound server's thread tells of a change; the text is read anew here.
    MidiOutput* output = &out;
    out.setStatusListener([label, output] {
        QMetaObject::invokeMethod(
            label, [label, output] { label->setText(outputSummary(*output)); },
            Qt::QueuedConnection);
    });
}

void MainWindow::centreOnScreen() {
    const QScreen* s = screen();
    if (!s)
        return;
    // The platform window must exist for the frame around the client to be known.
    create();
    const QRect area = s->geometry();
    const QRect frame = frameGeometry();
    move(area.x() + area.width() / 2 - frame.width() / 2,
         area.y() + area.height() / 2 - frame.height() / 2);
}

void MainWindow::openScore(const QString& path) {
    files_->openPath(path);
}

void MainWindow::openFile(const QString& path) {
    // A file handed over or dropped while a large import is read waits for its end.
    if (imports_->importing()) {
        QTimer::singleShot(100, this, [this, path] { openFile(path); });
        return;
    }
    // Opened once and read whole; what the content is decides where it goes. A file
    // that could not be read gets the score file's message, as one of unknown kind.
    const FileRead in = readRegularFile(
        path, std::max(kMaxScoreFileBytes, ImportCommands::kMaxImportBytes), kFileKindHeadBytes);
    const bool readable = in.ok() || in.problem == FileRead::Problem::TooLarge;
    if (readable && imports_->recognises(in.bytes.left(kFileKindHeadBytes), path))
        imports_->importRead(path, in);
    else
        files_->openRead(path, in);
}

int MainWindow::checkedProgram() const {
    const QAction* items[] = {menus_.organ, menus_.piano, menus_.guiter};
    for (std::size_t i = 0; i < 3; ++i)
        if (items[i]->isChecked())
            return instruments()[i].program;
    return instruments()[0].program;
}

void MainWindow::showStatus(const QString& text) {
    qCInfo(lcMessages).noquote() << text;
    statusbar_->showMessage(text);
}

void MainWindow::instrumentClicked(int which) {
    menus_.piano->setChecked(which == 1);
    menus_.organ->setChecked(which == 0);
    menus_.guiter->setChecked(which == 2);
    platform_.output->send(
        midimsg::programChange(instruments()[static_cast<std::size_t>(which)].program));
}

void MainWindow::keyDown(int virtualKey) {
    router_->keyDown(virtualKey);
}

void MainWindow::keyUp(int virtualKey) {
    router_->keyUp(virtualKey);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (model_->running()) {
        // The sounding note ends first; then the window closes for real.
        model_->requestClose([this] { close(); });
        event->ignore();
        return;
    }
    shutdown();
    event->accept();
}

void MainWindow::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    // The program ends without a question: unsaved work stays in its copy.
    recovery_->flush();
    // Silence now; closing the output, which may be slow, waits until the
    // window is gone (the destructor).
    platform_.output->reset();
}

} // namespace kelvitan
