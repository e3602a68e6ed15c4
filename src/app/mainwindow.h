#pragma once

#include "score/fumendata.h"
#include "sound/keylayout.h"
#include "sound/liveplay.h"
#include "view/gridops.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;

namespace kelvitan {

class MidiOutput;
class Prompter;
class FileChooser;
class NoteClock;
class HelpLauncher;
class KeyFilter;
class NoteGrid;
class Paging;
class EditorPanel;
class EditCommands;
class Practice;
class ModelPerformance;
class ScoreFileCommands;
class MidiInput;
class MidiInputMenu;
class KeyRouter;
class MidiHoldingClock;
class ImportCommands;
class GuideSetup;
class Recovery;
class AccompanimentSetup;
class Alarm;
class Scheduler;
class TimedSetup;
class PassageSetup;
class RecordSetup;
class NoteNameOptions;
class SongBookMenu;

// What the window stands on; the program passes the real services, tests pass stand-ins.
struct Platform {
    MidiOutput* output = nullptr;
    Prompter* prompter = nullptr;
    FileChooser* chooser = nullptr;
    NoteClock* clock = nullptr;
    HelpLauncher* help = nullptr;
    QString exeDir;               // where the program lies, for its help page
    MidiInput* input = nullptr;   // none: the window has no MIDI input ports to offer
    QString recordPath;           // the practice record's file; empty: no record is kept
    QString passageSettings = {}; // where the songs' passages are kept; empty: nowhere
    Alarm* alarm = nullptr;       // wakes the scheduler; none: the event loop's timer
    QString settingsFile = {};    // where settings are kept; empty: the user's own place
    QString recoveryFolder = {};  // where copies of unsaved scores go; empty: nowhere
};

// The menu items, by the names the program knows them.
struct Menus {
    // The menus themselves, so that features beyond the first set can add their items
    // after the program's own, behind a separator.
    QMenu* file = nullptr;
    QMenu* optin = nullptr;
    QMenu* help = nullptr;
    QAction* fileopen = nullptr;
    QAction* filesaveup = nullptr;
    QAction* filesaveAdd = nullptr;
    QAction* Clipcopy = nullptr;
    QAction* end = nullptr;
    QMenu* neiro = nullptr;
    QAction* organ = nullptr;
    QAction* piano = nullptr;
    QAction* guiter = nullptr;
    QAction* OKclick = nullptr;
    QAction* oneclick = nullptr;
    QAction* atlaststop = nullptr;
    QAction* atlastrestart = nullptr;
    QAction* saiten = nullptr;
    QAction* mokuzi = nullptr;
    QAction* Versionaction = nullptr;
};

// formkelvitan: owns the state of the whole run and the subsystems that work on it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(Platform platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up steps 2 to 12; step 1 (another copy running) is main()'s.
    void startup();
    // Opens a score as the open command does after its dialog.
    void openScore(const QString& path);
    // A file given from outside the menus (command line, another copy, a drop): a score
    // file opens as with the open command; other formats are imported.
    void openFile(const QString& path);

    Score& score() { return score_; }
    GridCursor& cursor() { return cursor_; }
    LivePlay& live() { return live_; }
    const KeyTable& keytable() const { return keytable_; }
    const Menus& menus() const { return menus_; }
    NoteGrid& grid() { return *grid_; }
    GridOps& ops() { return *ops_; }
    Paging& paging() { return *paging_; }
    EditorPanel& editor() { return *editor_; }
    EditCommands& commands() { return *commands_; }
    Practice& practice() { return *practice_; }
    ModelPerformance& model() { return *model_; }
    ScoreFileCommands& files() { return *files_; }
    ImportCommands& imports() { return *imports_; }
    KeyFilter& keys() { return *keys_; }
    MidiInputMenu& midiInput() { return *midiInput_; }
    GuideSetup& guide() { return *guide_; }
    Recovery& recovery() { return *recovery_; }
    AccompanimentSetup& accompaniment() { return *accompaniment_; }
    MidiOutput& output() { return *platform_.output; }
    NoteClock& clock() { return *platform_.clock; }
    // The one timetable of due times the performances share.
    Scheduler& scheduler() { return *scheduler_; }
    TimedSetup& timed() { return *timed_; }
    Prompter* prompter() const { return platform_.prompter; }
    PassageSetup& passage() { return *passage_; }
    // Null when the window keeps no practice record.
    RecordSetup* record() { return record_; }
    NoteNameOptions& noteNames() { return *noteNames_; }
    // Null when no song book is installed beside the program.
    SongBookMenu* songBook() { return songBook_; }
    const Platform& platform() const { return platform_; }
    QLineEdit* nametext() const { return nametext_; }
    QLabel* titleLabel() const { return label1_; }
    // The bar under the client area for messages that are not questions (what an
    // import approximated, where the wrong notes were).
    QStatusBar* statusbar() const { return statusbar_; }
    void showStatus(const QString& text);
    // False when opening the output failed and start-up ended early.
    bool startupCompleted() const { return startupCompleted_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void buildTitle(QWidget* central);
    void instrumentClicked(int which);
    int checkedProgram() const;
    void keyDown(int virtualKey);
    void keyUp(int virtualKey);
    void shutdown();
    void centreOnScreen();
    void finishOpening();
    void showOutputLabel();

    Platform platform_;
    Score score_;
    GridCursor cursor_;
    KeyTable keytable_{};
    LivePlay live_;
    Menus menus_;
    QLabel* label1_ = nullptr;
    QLineEdit* nametext_ = nullptr;
    QStatusBar* statusbar_ = nullptr;
    NoteGrid* grid_ = nullptr;
    std::unique_ptr<GridOps> ops_;
    std::unique_ptr<Practice> practice_;
    std::unique_ptr<ModelPerformance> model_;
    std::unique_ptr<Paging> paging_;
    std::unique_ptr<EditorPanel> editor_;
    std::unique_ptr<EditCommands> commands_;
    std::unique_ptr<ScoreFileCommands> files_;
    std::unique_ptr<ImportCommands> imports_;
    std::unique_ptr<Recovery> recovery_;
    std::unique_ptr<KeyFilter> keys_;
    std::unique_ptr<KeyRouter> router_;
    std::unique_ptr<MidiHoldingClock> modelClock_;
    std::unique_ptr<MidiInput> noInput_;
    MidiInputMenu* midiInput_ = nullptr;
    GuideSetup* guide_ = nullptr;
    AccompanimentSetup* accompaniment_ = nullptr;
    std::unique_ptr<Scheduler> scheduler_;
    TimedSetup* timed_ = nullptr;
    PassageSetup* passage_ = nullptr;
    RecordSetup* record_ = nullptr;
    NoteNameOptions* noteNames_ = nullptr;
    SongBookMenu* songBook_ = nullptr;
    bool startupCompleted_ = false;
    bool shutDown_ = false;
};

} // namespace kelvitan
