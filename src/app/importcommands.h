#pragma once

#include "importrunner.h"
#include "interchange/melody.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace kelvitan {

struct Score;
struct FileRead;
class GridOps;
class EditorPanel;
class ModelPerformance;
class Prompter;
class FileChooser;
class ScoreFileCommands;

// The File menu's import and export of other formats. The formats' readers and writers
// and the conversion are the interchange library's; this chooses files, asks, reports,
// and puts an imported melody on screen as the open command puts a score file.
class ImportCommands final : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window;
        Score* score;
        GridOps* ops;
        EditorPanel* editor;
        QLineEdit* nametext;
        ModelPerformance* model;
        Prompter* prompter;
        FileChooser* chooser;
        ScoreFileCommands* files; // puts an imported score on screen as an opened one
        std::function<void(const QString&)> status; // the status bar
        std::function<int()> program;               // the checked instrument's program
    };

    // A kind of file that can be imported: whether the first bytes are one, and its reader
    // (the whole file and its path in, a melody or a message out).
    struct Format {
        QString name;
        std::function<bool(const QByteArray& head, const QString& path)> recognises;
        std::function<MelodyRead(const QByteArray& bytes, const QString& path)> read;
    };

    // Which of several candidate tracks becomes the score: the track index, -1 to cancel.
    using TrackChooser = std::function<int(QWidget* owner, const MelodySource& source,
                                           const std::vector<int>& candidates, int preselected)>;
    // The same with the tracks that play along: the melody's index (-1 to cancel) and the
    // accompanying tracks, from those offered.
    using TracksChooser = std::function<std::pair<int, std::vector<int>>(
        QWidget* owner, const MelodySource& source, const std::vector<int>& candidates,
        int preselected, const std::vector<int>& accompanying)>;

    // Knows the Standard MIDI File and MusicXML (plain and .mxl) from the start; other
    // formats are added.
    explicit ImportCommands(Parts parts);

    void addFormat(Format format);
    // The two MIDI items after the menu's own items, behind a separator.
    void addMidiItems(QMenu* file);
    // The two MusicXML items, after the MIDI ones.
    void addMusicXmlItems(QMenu* file);
    // A chooser of the melody alone: every other track then plays along.
    void setTrackChooser(TrackChooser chooser);
    void setTracksChooser(TracksChooser chooser) { tracksChooser_ = std::move(chooser); }

    // A large file is being read off the window's thread: the window waits for it.
    bool importing() const { return runner_.running(); }

    // No melody file comes near this; a bigger one is refused before it is read.
    static constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

    // Whether one of the formats knows a file named PATH by HEAD, its first bytes
    // (kFileKindHeadBytes).
    bool recognises(const QByteArray& head, const QString& path) const;

    void importMidiClick();
    void exportMidiClick();
    void importMusicXmlClick();
    void exportMusicXmlClick();

    // The file chooser with the given title and filters, then importPath with FALLBACK.
    void chooseAndImport(const QString& title, const QString& descriptions, const QString& patterns,
                         const QString& fallback = QString());
    // Reads the file with the format that knows it by its content whatever its name (when
    // none does, the format named FALLBACK, else the first) and, when it is a melody, makes
    // it the current score. Anything refused leaves the score as it was, with a message.
    bool importPath(const QString& path, const QString& fallback = QString());
    // The same for a file already read (through one descriptor) by the caller.
    bool importRead(const QString& path, const FileRead& in, const QString& fallback = QString());

    // Writes the score through `write` to a chosen file (extension appended unless the
    // name ends with one of `extensions`, the first being appended), asking before an
    // existing file is replaced.
    bool exportWith(const QString& title, const QString& descriptions, const QString& patterns,
                    const QStringList& extensions,
                    const std::function<QByteArray(const MelodySource&)>& write);

    // The melody of the current score as the writers take it.
    MelodySource currentMelody() const;

    QAction* midiimport() const { return midiimport_; }
    QAction* midiexport() const { return midiexport_; }
    QAction* xmlimport() const { return xmlimport_; }
    QAction* xmlexport() const { return xmlexport_; }

  private:
    void reportTooLarge(const QString& path, qint64 size);

    Parts p_;
    std::vector<Format> formats_;
    TracksChooser tracksChooser_;
    ImportRunner runner_;
    QAction* midiimport_ = nullptr;
    QAction* midiexport_ = nullptr;
    QAction* xmlimport_ = nullptr;
    QAction* xmlexport_ = nullptr;
};

// The path with ".txt" in place of its extension: where a save of the imported score goes.
QString scorePathFor(const QString& importedPath);

} // namespace kelvitan
