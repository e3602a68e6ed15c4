#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QTextBrowser;
class QWidget;

namespace kelvitan {

// What the help command starts, behind an interface so that tests see it.
class HelpLauncher {
  public:
    // Called once from the event loop when the viewer's outcome is known: false when it
    // could not show the page after all.
    using Outcome = std::function<void(bool shown)>;

    virtual ~HelpLauncher() = default;
    // False when no viewer could be started.
    virtual bool openUrl(const QUrl& url, Outcome outcome) = 0;
    virtual bool startDetached(const QString& program, const QStringList& args) = 0;
};

// The desktop's opener (xdg-open) run as a process with the URL as its one argument, never
// through a shell, so that its exit status tells whether the page was shown; where there
// is no opener, the desktop's URL handler. Programs are started detached from an argument
// list.
class DesktopHelpLauncher : public HelpLauncher {
  public:
    explicit DesktopHelpLauncher(QString opener = defaultOpener()) : opener_(std::move(opener)) {}
    bool openUrl(const QUrl& url, Outcome outcome) override;
    bool startDetached(const QString& program, const QStringList& args) override;

    // xdg-open where it is on the PATH, else an empty text.
    static QString defaultOpener();

  private:
    QString opener_;
};

// The help page that lies beside the program in exeDir, or an empty text when there is none.
QString helpPagePath(const QString& exeDir);

// The built-in viewer for when no viewer of the desktop can be started.
class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* owner);
    void showPage(const QString& path);
    void showNotFound();
    QTextBrowser* browser() const { return browser_; }

  private:
    QTextBrowser* browser_;
};

#ifdef Q_OS_WIN
inline constexpr bool kWinHelpFirst = true;
#else
inline constexpr bool kWinHelpFirst = false;
#endif

// The handler of the menu item mokuzi. Where the Windows help viewer and kelvitan.hlp are
// there (winHelpFirst), it starts the viewer; otherwise it opens the help page in the
// user's viewer, and failing that in the built-in window, which it returns (nullptr when
// an outside viewer took over; should that viewer then fail, the built-in window opens
// later).
HelpWindow* showHelp(QWidget* owner, HelpLauncher& launcher, const QString& exeDir,
                     bool winHelpFirst = kWinHelpFirst);

} // namespace kelvitan
