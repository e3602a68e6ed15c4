#pragma once

#include "score/accompaniment.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelvitan {

struct Score;
struct ScoreFileRead;
struct ScoreFileWrite;
struct FileRead;
struct SaveTarget;
class GridOps;
class EditorPanel;
class ModelPerformance;
class Prompter;
class FileChooser;

// The File menu's open, save and save as. Reading and writing the format is the
// score library's; this chooses files, asks, reports and puts the result on screen.
class ScoreFileCommands final : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window;
        Score* score;
        GridOps* ops;
        EditorPanel* editor;
        QLineEdit* nametext;
        ModelPerformance* model;
        QPushButton* cmdstart;
        QPushButton* cmdmohan;
        QAction* filesaveup;
        Prompter* prompter;
        FileChooser* chooser;
    };
    explicit ScoreFileCommands(Parts parts) : p_(parts) {}

    void openClick();
    void saveClick();
    void saveAsClick();
    // The open command after its dialog; also used for a file named on the command line.
    bool openPath(const QString& path);
    // The same for a file already read (through one descriptor) by the caller.
    bool openRead(const QString& path, const FileRead& in);

    // Makes a score read (from a file, or converted by an import) the one in the window,
    // shown from page 1; a later overwrite save writes savePath.
    // The accompaniment comes with it (none: the score has none).
    void showScore(const ScoreFileRead& read, const QString& savePath,
                   Accompaniment accompaniment = {});

    const QString& filepath() const { return filepath_; }
    // The file a later overwrite save writes, for a score that came from no file.
    void setFilepath(const QString& path) { filepath_ = path; }
    // The parts that play along with the score; saved after its "enddata".
    const Accompaniment& accompaniment() const { return accompaniment_; }
    // The window's score as a save would write it now, its accompaniment after "enddata".
    ScoreFileWrite fileBytes() const;
    // Where a damaged accompaniment is told: the status bar.
    void setStatus(std::function<void(const QString&)> status) { status_ = std::move(status); }

  signals:
    // Another score is about to take the window's.
    void aboutToReplace();
    // A new score stands in the window, page 1 shown.
    void scoreOpened();
    // The score was written to this file.
    void saved(const QString& path);

  private:
    bool write(const SaveTarget& target);
    void reportTooLarge(const QString& path, qint64 size);

    Parts p_;
    QString filepath_;
    Accompaniment accompaniment_;
    std::function<void(const QString&)> status_;
};

// A path with ".txt" appended unless it already ends so (same case).
QString withTxtExtension(const QString& path);

} // namespace kelvitan
