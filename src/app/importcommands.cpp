/*
 * Brings songs of other formats into the score and writes the score's melody out as MIDI or
 * MusicXML. Imports meet in importRead: it checks the bytes, picks an entry of formats_, runs that
 * reader through runner_, settles the melody and accompanying tracks, and hands the converted
 * result to the score file commands as an opened score. A failure or a cancel returns before that
 * last step, so the open score is not replaced. Exports meet in exportWith, which settles the file
 * name first and only then asks currentMelody for the notes and the format's writer for the bytes.
 */
#include "importcommands.h"

#include "editor/editorpanel.h"
#include "exportname.h"
#include "interchange/accompanimentimport.h"
#include "interchange/filekind.h"
#include "interchange/melodyconvert.h"
#include "interchange/musicxmlreader.h"
#include "interchange/musicxmlwriter.h"
#include "interchange/mxlcontainer.h"
#include "interchange/smfaccompaniment.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"
#include "midiapi/filechooser.h"
#include "midiapi/fileread.h"
#include "midiapi/prompter.h"
#include "perform/modelperformance.h"
#include "savequestion.h"
#include "scorefilecommands.h"
#include "trackdialog.h"
#include "view/gridops.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QScrollBar>
#include <algorithm>
#include <initializer_list>

namespace kelvitan {

namespace {

// Descriptions and patterns are parallel lists split at the semicolon: the first entry here
// belongs to the first pattern group in importMidiClick, so the two are changed together.
const QString kMidiDescriptions =
    QStringLiteral("MIDIファイル(*.mid *.midi *.kar);全てのファイル(*.*)");

const QString kMusicXmlDescriptions =
    QStringLiteral("MusicXMLファイル(*.musicxml *.xml *.mxl);全てのファイル(*.*)");

bool hasSuffix(const QString& path, const QString& suffix) {
    return path.endsWith(suffix, Qt::CaseInsensitive);
}

// The content decides; a file whose content tells nothing is taken by its usual
// name, so that a damaged song gets its format's message rather than a score file's.
bool isKind(FileKind kind, const QByteArray& head, const QString& path,
            std::initializer_list<const char*> suffixes) {
    // A known kind overrules the name: MIDI content in a file called song.xml is refused by the
    // MusicXML test and taken by the MIDI one. The suffixes count only when the content gives
    // FileKind::Other.
    const FileKind found = fileKindOf(head);
    if (found != FileKind::Other)
        return found == kind;
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const char* s) { return hasSuffix(path, QLatin1String(s)); });
}

} // namespace

void ImportCommands::reportTooLarge(const QString& path, qint64 size) {
    p_.prompter->report(QStringLiteral("ファイル「%1」は大きすぎるため読み込めません"
                                       "（%2 バイト、上限 %3 バイト）。")
                            .arg(path)
                            .arg(size)
                            .arg(kMaxImportBytes));
}

// Only the last extension is replaced and the folder is kept: /a/song.v2.mid gives /a/song.v2.txt.
QString scorePathFor(const QString& importedPath) {
    const QFileInfo info(importedPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".txt"));
}

ImportCommands::ImportCommands(Parts parts) : p_(std::move(parts)), runner_(p_.window) {
    tracksChooser_ = [](QWidget* owner, const MelodySource& source,
                        const std::vector<int>& candidates, int preselected,
                        const std::vector<int>& accompanying) {
        const TrackChoice c =
            chooseTracksInDialog(owner, source, candidates, preselected, accompanying);
        return std::make_pair(c.melody, c.accompaniment);
    };
    // The order of these calls matters. The first format that recognises a file gets it, and the
    // first one added also reads a file that no format recognises when the fallback name matches
    // none either.
    addFormat({QStringLiteral("MIDI"),
               [](const QByteArray& head, const QString& path) {
                   return isKind(FileKind::Midi, head, path, {".mid", ".midi", ".kar"});
               },
               [](const QByteArray& bytes, const QString& path) {
                   return readSmf(bytes, hasSuffix(path, QStringLiteral(".kar")));
               }});
    addFormat({QStringLiteral("MusicXML"),
               [](const QByteArray& head, const QString& path) {
                   return isKind(FileKind::MusicXml, head, path, {".musicxml", ".mxl", ".xml"});
               },
               [](const QByteArray& bytes, const QString&) {
                   // Repacks the result into the MelodyRead that the other formats return, so
                   // importRead needs no case of its own for MusicXML.
                   MusicXmlRead xml = readMusicXmlFile(bytes);
                   MelodyRead read;
                   read.ok = xml.ok;
                   read.error = xml.error;
                   read.source = std::move(xml.source);
                   return read;
               }});
}

// Takes a chooser that picks the melody alone. The accompanying tracks offered are passed back
// unchanged, so all of them stay chosen, and a negative melody still cancels the import.
void ImportCommands::setTrackChooser(TrackChooser chooser) {
    tracksChooser_ = [chooser = std::move(chooser)](QWidget* owner, const MelodySource& source,
                                                    const std::vector<int>& candidates,
                                                    int preselected,
                                                    const std::vector<int>& accompanying) {
        return std::make_pair(chooser(owner, source, candidates, preselected), accompanying);
    };
}

void ImportCommands::addFormat(Format format) {
    formats_.push_back(std::move(format));
}

void ImportCommands::addMidiItems(QMenu* file) {
    file->addSeparator()->setObjectName(QStringLiteral("notactionmidi"));
    midiimport_ = file->addAction(QStringLiteral("MIDIファイルを読み込む…"));
    midiimport_->setObjectName(QStringLiteral("midiimport"));
    midiexport_ = file->addAction(QStringLiteral("MIDIファイルに書き出す…"));
    midiexport_->setObjectName(QStringLiteral("midiexport"));
    connect(midiimport_, &QAction::triggered, this, &ImportCommands::importMidiClick);
    connect(midiexport_, &QAction::triggered, this, &ImportCommands::exportMidiClick);
}

void ImportCommands::addMusicXmlItems(QMenu* file) {
    xmlimport_ = file->addAction(QStringLiteral("MusicXMLファイルを読み込む…"));
    xmlimport_->setObjectName(QStringLiteral("xmlimport"));
    xmlexport_ = file->addAction(QStringLiteral("MusicXMLファイルに書き出す…"));
    xmlexport_->setObjectName(QStringLiteral("xmlexport"));
    connect(xmlimport_, &QAction::triggered, this, &ImportCommands::importMusicXmlClick);
    connect(xmlexport_, &QAction::triggered, this, &ImportCommands::exportMusicXmlClick);
}

void ImportCommands::importMusicXmlClick() {
    chooseAndImport(QStringLiteral("MusicXMLファイル名選択"), kMusicXmlDescriptions,
                    QStringLiteral("*.musicxml *.xml *.mxl;*.*"), QStringLiteral("MusicXML"));
}

void ImportCommands::exportMusicXmlClick() {
    exportWith(QStringLiteral("MusicXMLファイル名保存先"),
               QStringLiteral("MusicXMLファイル(*.musicxml)"), QStringLiteral("*.musicxml"),
               {QStringLiteral(".musicxml"), QStringLiteral(".xml")},
               [](const MelodySource& melody) { return writeMusicXml(melody); });
}

// Asks the same tests as importRead does, so a caller that gets true for the file's head knows
// that the fallback name will not be needed.
bool ImportCommands::recognises(const QByteArray& head, const QString& path) const {
    return std::any_of(formats_.begin(), formats_.end(),
                       [&](const Format& fmt) { return fmt.recognises(head, path); });
}

void ImportCommands::importMidiClick() {
    chooseAndImport(QStringLiteral("MIDIファイル名選択"), kMidiDescriptions,
                    QStringLiteral("*.mid *.midi *.kar;*.*"), QStringLiteral("MIDI"));
}

// The fallback has to equal a name given to addFormat, letter for letter; it is matched by that
// text in importRead.
void ImportCommands::chooseAndImport(const QString& title, const QString& descriptions,
                                     const QString& patterns, const QString& fallback) {
    p_.ops->clearselect();
    const QString path = p_.chooser->filedialog(p_.window, title, descriptions, patterns, {});
    if (path.isEmpty())
        return;
    importPath(path, fallback);
}

bool ImportCommands::importPath(const QString& path, const QString& fallback) {
    return importRead(path, readRegularFile(path, kMaxImportBytes), fallback);
}

// Works on a file that has been read already, so a caller that had to look at the content first
// can pass it on. True means the score has been shown; false covers both a reported problem and a
// choice the user gave up.
bool ImportCommands::importRead(const QString& path, const FileRead& in, const QString& fallback) {
    p_.ops->clearselect();
    const QFileInfo info(path);
    using Problem = FileRead::Problem;
    switch (in.problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        p_.prompter->report(QStringLiteral("ファイル「%1」が見つかりません。").arg(path));
        return false;
    case Problem::Folder:
    case Problem::NotRegular:
        // A pipe or a device would never end: only plain files are read.
        p_.prompter->report(
            QStringLiteral("「%1」は普通のファイルではないため、読み込めません。").arg(path));
        return false;
    case Problem::TooLarge:
        // The message must name a size above the limit even if the reported one is not: with
        // in.size at 0 it says kMaxImportBytes + 1.
        reportTooLarge(path, std::max(in.size, kMaxImportBytes + 1));
        return false;
    case Problem::CannotOpen:
        p_.prompter->report(
            QStringLiteral("ファイル「%1」を開けません。\n%2").arg(path, in.errorString));
        return false;
    case Problem::CannotRead:
        p_.prompter->report(
            QStringLiteral("ファイル「%1」を読み込めません。\n%2").arg(path, in.errorString));
        return false;
    }
    // The caller may have read more, for a score file.
    if (in.bytes.size() > kMaxImportBytes) {
        reportTooLarge(path, in.bytes.size());
        return false;
    }
    const QByteArray& bytes = in.bytes;

    // The content decides; only a file that no format knows goes to the reader of the
    // item it was chosen with, so that a damaged one gets that format's message.
    const QByteArray head = bytes.left(kFileKindHeadBytes);
    const auto known = std::find_if(formats_.begin(), formats_.end(),
                                    [&](const Format& f) { return f.recognises(head, path); });
    const auto named = std::find_if(formats_.begin(), formats_.end(),
                                    [&](const Format& f) { return f.name == fallback; });
    // This points into formats_ and is used again after the reader has run, so the list must not
    // change during an import. A damaged file named song.dat, chosen through the MusicXML item,
    // matches no test and ends up with the MusicXML reader by its name.
    const Format* format = known != formats_.end()   ? &*known
                           : named != formats_.end() ? &*named
                                                     : &formats_.front();
    // Everything is read and converted before anything of the score changes. A large file
    // is read off the window's thread (the reader gets its own copy of what it needs), and
    // Esc gives it up.
    const std::optional<MelodyRead> done =
        runner_.run(bytes.size(), [read = format->read, bytes, path] { return read(bytes, path); });
    // An empty result means the user gave up, which needs only a status text. A file that could
    // not be understood comes back as a result with ok false and is reported in a box.
    if (!done) {
        p_.status(QStringLiteral("「%1」の読み込みを中止しました。").arg(info.fileName()));
        return false;
    }
    const MelodyRead& read = *done;
    if (!read.ok) {
        p_.prompter->report(read.error);
        return false;
    }
    const std::vector<int> candidates = melodyCandidates(read.source);
    if (candidates.empty()) {
        p_.prompter->report(QStringLiteral("%1ファイル「%2」には旋律になる音符がありません。")
                                .arg(format->name, info.fileName()));
        return false;
    }
    // With a single candidate this track is final; with several it is only the one preselected in
    // the question.
    int track = chooseMelodyTrack(read.source);
    // Offered to play along: every track with notes; of the melody's, its other voices.
    std::vector<int> accompanying = accompanimentCandidates(read.source, -1);
    std::vector<int> chosen;
    if (candidates.size() > 1) {
        auto [melody, along] =
            tracksChooser_(p_.window, read.source, candidates, track, accompanying);
        // A negative track is the chooser's sign for cancel; nothing has been changed yet, so no
        // message is needed.
        if (melody < 0)
            return false;
        track = melody;
        chosen = std::move(along);
    } else {
        // No question is asked here, so every offered track plays along, except the melody's own
        // when it has no other voices, as nothing but the melody would be left in it. With track 0
        // as melody and 0 and 1 offered, chosen is 1 alone, or 0 and 1 if track 0 has other
        // voices.
        for (int t : accompanying)
            if (t != track || !read.source.tracks[std::size_t(t)].otherVoices.empty())
                chosen.push_back(t);
    }
    // The melody is converted first because its startTick is needed to convert the accompaniment.
    const ScoreImport imported = melodyToScore(read.source, track);
    AccompanimentImport along =
        accompanimentFromSource(read.source, track, chosen, imported.startTick);

    ScoreFileRead asRead;
    asRead.accepted = true;
    asRead.notes = imported.notes;
    asRead.overLimit = imported.overLimit;
    // A song without a title takes the file's base name, so song.v2.mid is shown as song.v2.
    asRead.scoreLine =
        ScoreLine{imported.attrs.keysig, imported.keysigIndex, imported.attrs.baseDuration,
                  imported.attrs.title.isEmpty() ? info.completeBaseName() : imported.attrs.title};
    // Shown as an opened score is; a save goes next to the imported file, never into it.
    p_.files->showScore(asRead, scorePathFor(path), along.accompaniment);

    // As the dialog names it; a part that nothing names is not named at all.
    const QString label = trackLabel(read.source, track);
    const QString which = label.isEmpty() ? QString() : label + u'、';
    // All three places are filled in one call, so a file name that contains %2 is shown as it is
    // and not filled in by a later argument.
    const QString text = QStringLiteral("「%1」を読み込みました（%2%3音符）。")
                             .arg(info.fileName(), which, QString::number(imported.notes.size()));
    QString summary = importSummary(imported);
    // Asked of p_.files after showScore, so the text describes the accompaniment now held with the
    // score. If there is none, nothing is added; if it was cut, the event limit is named.
    if (const QString a = accompanimentSummary(p_.files->accompaniment()); !a.isEmpty())
        summary +=
            a + (along.cut ? QStringLiteral("（%1イベントまで）。").arg(kMaxAccompanimentEvents)
                           : QStringLiteral("。"));
    p_.status(text + summary);
    return true;
}

// Key signature, base duration and title come from the editor, the scroll bar and the title box as
// they stand now, so an export includes changes that were never saved.
MelodySource ImportCommands::currentMelody() const {
    ScoreFileAttributes attrs;
    attrs.keysig = p_.editor->buffer().txtfumenupdown;
    attrs.baseDuration = p_.model->hscmohanlong()->value();
    attrs.title = p_.nametext->text();
    return scoreToMelody(*p_.score, attrs, p_.program());
}

void ImportCommands::exportMidiClick() {
    exportWith(QStringLiteral("MIDIファイル名保存先"), QStringLiteral("MIDIファイル(*.mid)"),
               QStringLiteral("*.mid"), {QStringLiteral(".mid"), QStringLiteral(".midi")},
               [this](const MelodySource& melody) {
                   // The accompaniment is added to the finished MIDI bytes, since the MelodySource
                   // carries only the melody. The MusicXML export has no such step and writes the
                   // melody alone.
                   return withAccompaniment(writeSmf(melody), p_.files->accompaniment());
               });
}

// The first extension is the default one, used for the suggested name and for a name typed without
// any of the list. Returns true only once the file has been committed.
bool ImportCommands::exportWith(const QString& title, const QString& descriptions,
                                const QString& patterns, const QStringList& extensions,
                                const std::function<QByteArray(const MelodySource&)>& write) {
    p_.ops->clearselect();
    QString path = p_.chooser->savedialog(
        p_.window, title, descriptions, patterns,
        suggestedExportName(p_.files->filepath(), p_.nametext->text(),
                            extensions.isEmpty() ? QString() : extensions.first()));
    if (path.isEmpty())
        return false;
    // For MIDI, song and song.v2 become song.mid and song.v2.mid, while song.MIDI stays. This
    // comes before the overwrite question, so that the question is about the file really written.
    if (!extensions.isEmpty() && std::none_of(extensions.begin(), extensions.end(),
                                              [&](const QString& e) { return hasSuffix(path, e); }))
        path += extensions.first();
    // Any existing file is asked about, as the score files do: none is replaced unasked.
    const auto target = askBeforeWriting(
        *p_.prompter, path, QStringLiteral("すでにファイルが存在します。上書きしますか？"));
    if (!target)
        return false;
    path = target->path;
    const QByteArray bytes = write(currentMelody());
    // Every write and the flush are checked before the old file is replaced.
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    // Time passes while the question is open, so the target is compared once more with what was
    // asked about. QSaveFile has only its temporary file open at this point, and cancelling leaves
    // the old file untouched.
    if (opened && !stillAsAsked(*p_.prompter, *target)) {
        file.cancelWriting();
        return false;
    }
    // The order counts: each step runs only if the one before it succeeded, and a short write is a
    // failure too. The target is replaced by commit alone, so a full disk costs the export but not
    // the old file.
    if (!opened || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        // Taken before cancelWriting, so that the message gives the reason of the step that
        // failed.
        const QString why = file.errorString();
        file.cancelWriting();
        p_.prompter->report(
            QStringLiteral("ファイル「%1」に書き出せませんでした。\n%2").arg(path, why));
        return false;
    }
    p_.status(QStringLiteral("「%1」に書き出しました。").arg(QFileInfo(path).fileName()));
    return true;
}

} // namespace kelvitan
