#include "scorefilecommands.h"

#include "editor/editorpanel.h"
#include "midiapi/filechooser.h"
#include "midiapi/fileread.h"
#include "midiapi/prompter.h"
#include "perform/modelperformance.h"
#include "savequestion.h"
#include "score/scorefile.h"
#include "view/gridops.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <algorithm>

namespace kelvitan {

namespace {

const QString kAllFiles = QStringLiteral("全てのファイル(*.*)");
const QString kAllPattern = QStringLiteral("*.*");

// Why a file could not be used, in the user's words, with the system's own text after it.
QString reason(QFileDevice::FileError error, const QString& systemText) {
    QString what;
    switch (error) {
    case QFileDevice::PermissionsError:
        what = QStringLiteral("アクセスが許可されていません。");
        break;
    case QFileDevice::ResourceError:
        what = QStringLiteral("ディスクの空きが足りないか、資源が不足しています。");
        break;
    case QFileDevice::ReadError:
        what = QStringLiteral("読み込み中にエラーが発生しました。");
        break;
    case QFileDevice::WriteError:
        what = QStringLiteral("書き込み中にエラーが発生しました。");
        break;
    default:
        what = QStringLiteral("ファイルを使用できません。");
        break;
    }
    return QStringLiteral("%1\n（%2）").arg(what, systemText);
}

QString reason(const QFileDevice& f) {
    return reason(f.error(), f.errorString());
}

} // namespace

QString withTxtExtension(const QString& path) {
    return path.endsWith(QLatin1String(".txt")) ? path : path + QStringLiteral(".txt");
}

void ScoreFileCommands::openClick() {
    p_.ops->clearselect();
    const QString path = p_.chooser->filedialog(p_.window, QStringLiteral("譜面ファイル名選択"),
                                                kAllFiles, kAllPattern, QString());
    if (path.isEmpty())
        return;
    openPath(path);
}

bool ScoreFileCommands::openPath(const QString& path) {
    return openRead(path, readRegularFile(path, kMaxScoreFileBytes));
}

bool ScoreFileCommands::openRead(const QString& path, const FileRead& in) {
    using Problem = FileRead::Problem;
    switch (in.problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        // A link that leads nowhere is there: the system says what is wrong.
        if (!in.danglingLink) {
            p_.prompter->report(QStringLiteral("譜面ファイル「%1」が見つかりません。").arg(path));
            return false;
        }
        [[fallthrough]];
    case Problem::CannotOpen:
        p_.prompter->report(QStringLiteral("譜面ファイル「%1」を開けません。\n%2")
                                .arg(path, reason(in.error, in.errorString)));
        return false;
    case Problem::Folder:
        p_.prompter->report(
            QStringLiteral("「%1」はフォルダーです。譜面ファイルを選んでください。").arg(path));
        return false;
    case Problem::NotRegular:
        // A pipe or a device would never end (or never begin): only plain files are read.
        p_.prompter->report(
            QStringLiteral("「%1」は普通のファイルではないため、開けません。").arg(path));
        return false;
    case Problem::TooLarge:
        // Refused unread: reading it would keep the window from answering for seconds.
        reportTooLarge(path, std::max(in.size, kMaxScoreFileBytes + 1));
        return false;
    case Problem::CannotRead:
        p_.prompter->report(QStringLiteral("譜面ファイル「%1」を読み込めません。\n%2")
                                .arg(path, reason(in.error, in.errorString)));
        return false;
    }
    // The whole file is read and checked before anything changes, so a refused
    // file leaves the score as it was.
    const ScoreFileRead read = readScoreFile(in.bytes);
    // The accompaniment after "enddata": a damaged one is left out, the melody opens.
    AccompanimentRead accompaniment;
    if (read.accepted && read.afterEnddata && *read.afterEnddata <= in.bytes.size())
        accompaniment = readAccompaniment(QByteArrayView(in.bytes).sliced(*read.afterEnddata));
    if (!read.accepted) {
        p_.prompter->report(kWrongFormatMessage.toString());
        return false;
    }
    showScore(read, path, std::move(accompaniment.accompaniment));
    if (accompaniment.present && !accompaniment.ok && status_)
        status_(kAccompanimentDamaged.toString());
    if (read.linesCut)
        p_.prompter->report(kLinesCutMessage.toString());
    return true;
}

void ScoreFileCommands::showScore(const ScoreFileRead& read, const QString& savePath,
                                  Accompaniment accompaniment) {
    emit aboutToReplace();
    if (p_.model->running())
        p_.model->requestAbort(); // the new score must not play under the old performance
    if (read.overLimit)
        p_.prompter->report(kOverLimitMessage.toString());

    applyScoreFile(read, *p_.score);
    accompaniment_ = std::move(accompaniment);
    if (read.scoreLine) {
        p_.editor->selectKeySignature(read.scoreLine->keysigIndex);
        p_.model->hscmohanlong()->setValue(read.scoreLine->baseDuration);
        p_.nametext->setText(read.scoreLine->title);
    }
    p_.ops->resetcursor();
    p_.ops->showpage(1);
    p_.cmdstart->setEnabled(true);
    p_.cmdmohan->setEnabled(true);
    p_.filesaveup->setEnabled(true);
    filepath_ = savePath;
    emit scoreOpened();
}

void ScoreFileCommands::reportTooLarge(const QString& path, qint64 size) {
    const QLocale numbers(QLocale::Japanese, QLocale::Japan);
    p_.prompter->report(
        QStringLiteral("譜面ファイル「%1」は %2 バイトあり、大きすぎるため開けません。"
                       "\n譜面ファイルは %3 バイトまでです。")
            .arg(path, numbers.toString(size), numbers.toString(kMaxScoreFileBytes)));
}

void ScoreFileCommands::saveAsClick() {
    p_.ops->clearselect();
    const QString chosen = p_.chooser->filedialog(p_.window, QStringLiteral("譜面ファイル名保存先"),
                                                  kAllFiles, kAllPattern, QString());
    if (chosen.isEmpty())
        return;
    // Any existing file is asked about, hidden ones too: none is replaced unasked.
    const auto target =
        askBeforeWriting(*p_.prompter, withTxtExtension(chosen),
                         QStringLiteral("すでにファイルが存在します。上書きしますか？"));
    if (target)
        write(*target);
}

void ScoreFileCommands::saveClick() {
    p_.ops->clearselect();
    if (filepath_.isEmpty())
        return;
    const auto target = askBeforeWriting(
        *p_.prompter, withTxtExtension(filepath_), QStringLiteral("上書きしますか？"),
        QStringLiteral("該当するファイルがありません。新規作成しますか？"));
    if (target)
        write(*target);
}

ScoreFileWrite ScoreFileCommands::fileBytes() const {
    ScoreFileAttributes attrs;
    attrs.keysig = p_.editor->buffer().txtfumenupdown;
    attrs.baseDuration = p_.model->hscmohanlong()->value();
    attrs.title = p_.nametext->text();
    ScoreFileWrite out = writeScoreFile(*p_.score, attrs);
    if (out.ok)
        out.bytes += writeAccompaniment(accompaniment_);
    return out;
}

bool ScoreFileCommands::write(const SaveTarget& target) {
    const QString& path = target.path;
    const ScoreFileWrite out = fileBytes();
    if (!out.ok) {
        p_.prompter->report(
            QStringLiteral("次の文字は譜面ファイル（シフトJIS）に書けないため、保存しませんでした。"
                           "\n%1\n曲名または歌詞からこれらの文字を除いてください。")
                .arg(out.unencodable));
        return false;
    }
    if (p_.score->onpusu > kMaxNotes &&
        !p_.prompter->ask(
            QStringLiteral("音符数が１０００をこえています。１００１番目からの音符は、"
                           "このファイルを開くときに読み込まれません。"
                           "\n保存しますか？")))
        return false;
    // The old file is replaced only once the new one is complete on disk. Unbuffered,
    // so that a full disk fails the write itself: a failure that shows only while
    // committing would not keep the old file from being replaced by a short one.
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (opened && !stillAsAsked(*p_.prompter, target)) {
        file.cancelWriting();
        return false;
    }
    if (!opened || file.write(out.bytes) != out.bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError || !file.commit()) {
        const QString why = reason(file);
        file.cancelWriting();
        p_.prompter->report(
            QStringLiteral("譜面ファイル「%1」に保存できませんでした。\n%2").arg(path, why));
        return false;
    }
    emit saved(path);
    return true;
}

} // namespace kelvitan
