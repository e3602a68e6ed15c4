#include "help.h"

#include "aboutbox.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#ifndef KELVITAN_BIN_TO_DATA
#define KELVITAN_BIN_TO_DATA "../share"
#endif

namespace kelvitan {

namespace {

const QString kPageName = QStringLiteral("kelvitan.html");
// An opener that finds no viewer says so at once; one still running after this long has
// handed the page to one.
constexpr qint64 kOpenerAnswerMs = 20000;
const QString kWindowTitle = QStringLiteral("Kelvitan ヘルプ");

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The program's folder with the help file of the Windows help viewer: the viewer gets the
// file as its one argument, so blanks in the folder name cannot split it.
bool startWinHelp(HelpLauncher& launcher, const QString& exeDir) {
    const QDir dir(exeDir);
    const QString hlp = dir.filePath(QStringLiteral("kelvitan.hlp"));
    if (!QFileInfo(hlp).isFile())
        return false;
    QString viewer = dir.filePath(QStringLiteral("Winhlp32.exe"));
    if (!QFileInfo(viewer).isFile())
        viewer = QStandardPaths::findExecutable(QStringLiteral("winhlp32"));
    if (viewer.isEmpty())
        return false;
    return launcher.startDetached(QDir::toNativeSeparators(viewer),
                                  {QDir::toNativeSeparators(QDir::cleanPath(hlp))});
}

HelpWindow* builtInWindow(QWidget* owner) {
    if (owner) {
        if (auto* open = owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly))
            return open;
    }
    return new HelpWindow(owner);
}

} // namespace

bool DesktopHelpLauncher::openUrl(const QUrl& url, Outcome outcome) {
    if (opener_.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            return false;
        QTimer::singleShot(0, [outcome] { outcome(true); });
        return true;
    }
    // Not owned by anything: a browser that the opener runs in the foreground must not be
    // ended with the help command's objects, nor hang on a pipe of a program that quit.
    auto* opener = new QProcess;
    opener->setProgram(opener_);
    opener->setArguments({QString::fromLatin1(url.toEncoded())});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    if (!opener->waitForStarted()) {
        delete opener;
        return false;
    }
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, outcome, started](int code, QProcess::ExitStatus status) {
                         // An opener that waits for the browser it started ends much later,
                         // whatever its status then: the page was shown.
                         const bool failed = (status != QProcess::NormalExit || code != 0) &&
                                             !started->hasExpired(kOpenerAnswerMs);
                         opener->deleteLater();
                         outcome(!failed);
                     });
    return true;
}

bool DesktopHelpLauncher::startDetached(const QString& program, const QStringList& args) {
    return QProcess::startDetached(program, args);
}

QString DesktopHelpLauncher::defaultOpener() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#else
    return {};
#endif
}

QString helpPagePath(const QString& exeDir) {
    if (exeDir.isEmpty())
        return {};
    QStringList candidates{QDir(exeDir).filePath(QStringLiteral(KELVITAN_BIN_TO_DATA) +
                                                 QStringLiteral("/kelvitan/help/") + kPageName)};
#if defined(KELVITAN_BUILD_BIN_DIR) && defined(KELVITAN_SOURCE_DATA_DIR)
    // A program run from the build tree also finds the page being written in the sources.
    if (sameFolder(exeDir, QStringLiteral(KELVITAN_BUILD_BIN_DIR)))
        candidates << QStringLiteral(KELVITAN_SOURCE_DATA_DIR) + QStringLiteral("/help/") +
                          kPageName;
#endif
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return info.canonicalFilePath();
    }
    return {};
}

HelpWindow::HelpWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(kWindowTitle);
    setWindowIcon(appIcon());
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    browser_->setOpenExternalLinks(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    resize(720, 600);
}

void HelpWindow::showPage(const QString& path) {
    browser_->setSource(QUrl::fromLocalFile(path));
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? kWindowTitle : title);
}

void HelpWindow::showNotFound() {
    browser_->setHtml(QStringLiteral("<p>ヘルプファイル（%1）が見つかりませんでした。"
                                     "Kelvitan をインストールし直してください。</p>")
                          .arg(kPageName));
    setWindowTitle(kWindowTitle);
}

namespace {

HelpWindow* showBuiltIn(QWidget* owner, const QString& page) {
    HelpWindow* window = builtInWindow(owner);
    if (page.isEmpty())
        window->showNotFound();
    else
        window->showPage(page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace

HelpWindow* showHelp(QWidget* owner, HelpLauncher& launcher, const QString& exeDir,
                     bool winHelpFirst) {
    if (winHelpFirst && startWinHelp(launcher, exeDir))
        return nullptr;
    const QString page = helpPagePath(exeDir);
    if (!page.isEmpty()) {
        const QPointer<QWidget> guard(owner);
        const bool owned = owner != nullptr;
        auto outcome = [guard, owned, page](bool shown) {
            if (!shown && (!owned || guard)) // not for a window closed meanwhile
                showBuiltIn(guard, page);
        };
        if (launcher.openUrl(QUrl::fromLocalFile(page), outcome))
            return nullptr;
    }
    return showBuiltIn(owner, page);
}

} // namespace kelvitan
