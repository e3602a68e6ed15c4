#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTextBrowser;
class QWidget;

namespace kelvitan {

// What the help command starts, behind an interface so that tests see it.
class HelpLauncher {
  public:
    virtual ~HelpLauncher() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool startDetached(const QString& program, const QStringList& args) = 0;
};

// The desktop's URL handler and a detached process started from an argument list, never
// through a shell.
class DesktopHelpLauncher : public HelpLauncher {
  public:
    bool openUrl(const QUrl& url) override;
    bool startDetached(const QString& program, const QStringList& args) override;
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
// an outside viewer took over).
HelpWindow* showHelp(QWidget* owner, HelpLauncher& launcher, const QString& exeDir,
                     bool winHelpFirst = kWinHelpFirst);

} // namespace kelvitan
