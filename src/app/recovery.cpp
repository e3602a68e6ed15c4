#include "recovery.h"

#include "editor/editcommands.h"
#include "editor/editorpanel.h"
#include "midiapi/prompter.h"
#include "perform/modelperformance.h"
#include "scorefilecommands.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

namespace kelvitan {

const QString Recovery::kWaitingMessage =
    QStringLiteral("保存されていない譜面があります（ファイル＞保存されていない譜面を開く）");

namespace {
// A copy is at most this late after a change.
constexpr int kCopyDelayMs = 1000;
} // namespace

Recovery::Recovery(Parts parts, const QString& folder) : p_(std::move(parts)), store_(folder) {
    timer_.setSingleShot(true);
    timer_.setInterval(kCopyDelayMs);
    connect(&timer_, &QTimer::timeout, this, &Recovery::flush);

    connect(p_.commands, &EditCommands::scoreEdited, this, &Recovery::changed);
    connect(p_.nametext, &QLineEdit::textChanged, this, &Recovery::changed);
    connect(p_.editor->cmbupdown(), &QComboBox::currentIndexChanged, this, &Recovery::changed);
    connect(p_.model->hscmohanlong(), &QScrollBar::valueChanged, this, &Recovery::changed);
    connect(p_.files, &ScoreFileCommands::aboutToReplace, this, &Recovery::replacing);
    connect(p_.files, &ScoreFileCommands::scoreOpened, this, &Recovery::opened);
    connect(p_.files, &ScoreFileCommands::saved, this, &Recovery::saved);
    // The score as the window starts is the empty one: nothing to keep until it changes.
    bool ok = false;
    written_ = currentFile(&ok);
}

void Recovery::addItem(QMenu* file) {
    file->addSeparator()->setObjectName(QStringLiteral("notactionrecover"));
    item_ = file->addAction(QStringLiteral("保存されていない譜面を開く"));
    item_->setObjectName(QStringLiteral("filerecover"));
    connect(item_, &QAction::triggered, this, &Recovery::openClick);
    updateItem();
}

void Recovery::announce() {
    updateItem();
    if (!store_.leftBehind().isEmpty())
        p_.status(kWaitingMessage);
}

void Recovery::updateItem() {
    if (item_)
        item_->setEnabled(!store_.leftBehind().isEmpty());
}

QByteArray Recovery::currentFile(bool* ok) const {
    // The bytes a save would write, the parts that play along included.
    const ScoreFileWrite out = p_.files->fileBytes();
    *ok = out.ok;
    return out.bytes;
}

void Recovery::changed() {
    if (!opening_ && store_.enabled() && !timer_.isActive())
        timer_.start();
}

void Recovery::flush() {
    timer_.stop();
    if (!store_.enabled())
        return;
    bool ok = false;
    const QByteArray bytes = currentFile(&ok);
    // A score that a file holds as it is, or an emptied one, has nothing to lose.
    if (!ok) // characters a score file cannot hold: the last copy that could be made stays
        return;
    if ((written_ && bytes == *written_) || p_.score->onpusu == 0) {
        store_.removeOwn();
        copied_.clear();
        updateItem();
        return;
    }
    if (!store_.own().isEmpty() && bytes == copied_)
        return;
    QString why;
    if (!store_.write(bytes, &why)) {
        if (!writeFailed_)
            p_.status(
                QStringLiteral("保存されていない譜面の控えを書けませんでした（%1）。").arg(why));
        writeFailed_ = true;
        return;
    }
    writeFailed_ = false;
    copied_ = bytes;
}

void Recovery::replacing() {
    flush();
    store_.releaseOwn();
    copied_.clear();
    opening_ = true; // the new score's controls are set: no change of the user's
}

void Recovery::opened() {
    opening_ = false;
    timer_.stop();
    bool ok = false;
    recovered_ = recovering_;
    if (recovered_) {
        written_.reset();
        // No file of its own yet: only a save as gives it one.
        p_.filesaveup->setEnabled(false);
    } else {
        written_ = currentFile(&ok);
    }
    updateItem();
}

void Recovery::saved(const QString& path) {
    bool ok = false;
    written_ = currentFile(&ok);
    store_.removeOwn();
    copied_.clear();
    if (recovered_ && p_.files->filepath().isEmpty()) {
        // The recovered score has a file now, which the overwrite save writes.
        p_.files->setFilepath(path);
        p_.filesaveup->setEnabled(true);
    }
    recovered_ = false;
    updateItem();
}

void Recovery::openClick() {
    const QStringList copies = store_.leftBehind();
    if (copies.isEmpty())
        return;
    const QString path = copies.first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        p_.prompter->report(QStringLiteral("保存されていない譜面「%1」を開けません。\n%2")
                                .arg(path, file.errorString()));
        return;
    }
    const QByteArray bytes = file.read(kMaxScoreFileBytes + 1);
    file.close();
    const ScoreFileRead read = RecoveryStore::readCopy(bytes);
    AccompanimentRead accompaniment;
    if (read.accepted && read.afterEnddata && *read.afterEnddata <= bytes.size())
        accompaniment = readAccompaniment(QByteArrayView(bytes).sliced(*read.afterEnddata));
    if (!read.accepted) {
        p_.prompter->report(
            QStringLiteral("保存されていない譜面「%1」は譜面ファイルではないため、開けません。")
                .arg(path));
        return;
    }
    recovering_ = true;
    p_.files->showScore(read, QString(), std::move(accompaniment.accompaniment));
    recovering_ = false;
    // Its copy is the score's own again: rewritten with each change, gone with a save.
    store_.adopt(path);
    bool ok = false;
    copied_ = currentFile(&ok);
    updateItem();
    p_.status(QStringLiteral("保存されていない譜面を開きました。"));
}

} // namespace kelvitan
