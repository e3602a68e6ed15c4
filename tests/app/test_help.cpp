/*
 * Checks how the help page is found and which way of showing it is taken. helpPagePath looks for
 * the page relative to the program folder, and showHelp then tries the Windows viewer if asked to,
 * the launcher's URL opener next, and a HelpWindow of its own last. A recording launcher stands in
 * for the desktop and keeps the outcome callbacks, so a test can report success or failure later
 * than the call. The real DesktopHelpLauncher runs against small shell scripts, and the page
 * itself is compared with the keyboard layout in the code.
 */
#include "app/help.h"
#include "sound/keylayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace kelvitan;

namespace {

const QString kSourcePage = QStringLiteral(KELVITAN_TEST_SOURCE_DIR "/data/help/kelvitan.html");

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that can't be opened reads as empty, the same as an empty file, so callers that
    // compare contents first make sure there is something to compare.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resolves symbolic links and ".." so that two spellings of one path compare equal. The result is
// empty when the file doesn't exist.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Nothing is started here. The two flags set what the calls return, and the calls are kept in
// order, so a test can go through several requests with one launcher and look at each by index.
class RecordingLauncher : public HelpLauncher {
  public:
    bool openResult = true;
    bool startResult = true;
    std::vector<QUrl> opened;
    // Kept uncalled until a test invokes one, which imitates a viewer that exits some time after
    // it was started.
    std::vector<Outcome> outcomes;
    std::vector<std::pair<QString, QStringList>> started;

    bool openUrl(const QUrl& url, Outcome outcome) override {
        opened.push_back(url);
        outcomes.push_back(std::move(outcome));
        return openResult;
    }
    bool startDetached(const QString& program, const QStringList& args) override {
        started.emplace_back(program, args);
        return startResult;
    }
};

// A program folder whose name has blanks, quotes and shell characters, with the data
// beside it as an installation lays it out.
class ShowHelp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(base.isValid());
        // The folder lies under base, so the temporary folder's cleanup removes it with its
        // contents.
        root = base.filePath(QStringLiteral("Kel vitan \"Keys\" 'x' $(false); &"));
        bin = root + QStringLiteral("/bin");
        const QString helpDir = root + QStringLiteral("/share/kelvitan/help");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(helpDir));
        page = helpDir + QStringLiteral("/kelvitan.html");
        ASSERT_TRUE(QFile::copy(kSourcePage, page));
    }
    // Creates an empty file, enough where just the file's presence counts. The assertion ends this
    // helper and marks the test as failed, but the test body goes on.
    void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir base;
    QString root, bin, page;
    RecordingLauncher launcher;
};

} // namespace

TEST(HelpPage, FoundInTheBuildTreeAsCopiedFromTheSources) {
    const QString found = helpPagePath(QStringLiteral(KELVITAN_TEST_BUILD_BIN_DIR));
    EXPECT_EQ(found, canonical(QStringLiteral(KELVITAN_TEST_BUILD_DIR
                                              "/share/kelvitan/help/kelvitan.html")));
    // Both sides of the comparison above would be empty if the page were missing, so an equal
    // result alone proves nothing.
    EXPECT_FALSE(found.isEmpty());
    EXPECT_EQ(readAll(found), readAll(kSourcePage));
}

TEST(HelpPage, NotFoundBesideAFolderWithoutData) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    EXPECT_EQ(helpPagePath(dir.filePath(QStringLiteral("bin"))), QString());
    // An empty program folder must give no page rather than a search from the working folder.
    EXPECT_EQ(helpPagePath(QString()), QString());
}

TEST(HelpPage, IsUtf8AndItsKeyTableMatchesTheLayout) {
    const QByteArray bytes = readAll(kSourcePage);
    ASSERT_FALSE(bytes.isEmpty());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString html = utf8(bytes);
    // The decoder knows of an error only after it has converted the bytes, so the check comes
    // after the conversion.
    ASSERT_FALSE(utf8.hasError());
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));

    static const char* const kNames[12] = {"ド",    "ド♯", "レ",  "レ♯", "ミ",  "ファ",
                                           "ファ♯", "ソ",  "ソ♯", "ラ",  "ラ♯", "シ"};
    static const char* const kOctaves[3] = {"low", "mid", "high"};
    // Captures the octave class, the optional " sharp", the single key character and the note
    // name, in that order. A cell written in another form is not matched and shows up as a wrong
    // count at the end.
    const QRegularExpression cell(QStringLiteral(
        R"(<td class="(low|mid|high)( sharp)?"[^>]*><span class="k">(.)</span><br>([^<]+)</td>)"));
    int keyIndex = 0;
    // Cells are taken in page order and must follow the layout's order. Index 13, for example, has
    // name 13 % 12 = 1, ド♯, and octave 13 / 12 = 1, "mid".
    for (auto it = cell.globalMatch(html); it.hasNext(); ++keyIndex) {
        const auto m = it.next();
        // Stops before an extra cell could index the layout past the keys that have a cell.
        ASSERT_LT(keyIndex, kSpaceKeyIndex);
        SCOPED_TRACE(keyIndex);
        const QString name = QString::fromUtf8(kNames[keyIndex % 12]);
        EXPECT_EQ(m.captured(3), QChar::fromLatin1(keyLayout()[keyIndex].pitch));
        EXPECT_EQ(m.captured(4), name);
        EXPECT_EQ(m.captured(1), QLatin1String(kOctaves[keyIndex / 12]));
        // The class and the name must agree: a cell is marked sharp exactly when its name ends in
        // ♯.
        EXPECT_EQ(!m.captured(2).isEmpty(), name.endsWith(QStringLiteral("♯")));
    }
    // Catches missing cells, which the check inside the loop can't see.
    EXPECT_EQ(keyIndex, kSpaceKeyIndex);
}

TEST_F(ShowHelp, OpensThePageAsOneFileUrlWhateverTheFolderIsCalled) {
    // A null result means that no built-in window was made, because the launcher accepted the
    // page. The last argument turns the Windows viewer on.
    EXPECT_EQ(showHelp(nullptr, launcher, bin, false), nullptr);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_TRUE(launcher.opened[0].isLocalFile());
    // The round trip through the URL must give back blanks, quotes and shell characters unchanged.
    EXPECT_EQ(launcher.opened[0].toLocalFile(), canonical(page));
    EXPECT_TRUE(launcher.started.empty());
}

TEST_F(ShowHelp, WindowsHelpViewerGetsTheHelpFileAsItsOneArgument) {
    touch(bin + QStringLiteral("/Winhlp32.exe"));
    touch(bin + QStringLiteral("/kelvitan.hlp"));

    EXPECT_EQ(showHelp(nullptr, launcher, bin, true), nullptr);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].first, QDir::toNativeSeparators(bin + "/Winhlp32.exe"));
    // The path has blanks but stays one list element, so no quoting by hand is involved.
    EXPECT_EQ(launcher.started[0].second,
              QStringList{QDir::toNativeSeparators(bin + "/kelvitan.hlp")});
    EXPECT_TRUE(launcher.opened.empty());

    // A viewer that does not start leaves the page to the desktop.
    launcher.startResult = false;
    EXPECT_EQ(showHelp(nullptr, launcher, bin, true), nullptr);
    // The launcher still holds the first start, so 2 means that the viewer was tried again before
    // the page was opened.
    EXPECT_EQ(launcher.started.size(), 2u);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toLocalFile(), canonical(page));
}

TEST_F(ShowHelp, WindowsHelpViewerNeedsTheHelpFile) {
    touch(bin + QStringLiteral("/Winhlp32.exe"));
    // The viewer is present without its help file, so it must be passed over and the page opened
    // instead.
    showHelp(nullptr, launcher, bin, true);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(launcher.opened.size(), 1u);
}

TEST_F(ShowHelp, FallsBackToTheBuiltInWindowWhenNoViewerStarts) {
    launcher.openResult = false;
    QWidget owner;
    HelpWindow* window = showHelp(&owner, launcher, bin, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(launcher.opened.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    // The window must not block its owner, so that the user can read the help and go on working.
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_EQ(window->browser()->source().toLocalFile(), canonical(page));
    EXPECT_EQ(window->browser()->documentTitle(), QStringLiteral("Kelvitan ヘルプ"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kelvitan ヘルプ"));
    // A source and a title could be set without any content, so the visible text is checked for a
    // Japanese heading and for a plain word.
    const QString text = window->browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("キーボードで弾く"))) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("enddata")));

    // Asking again brings the same window forward instead of piling up copies.
    EXPECT_EQ(showHelp(&owner, launcher, bin, false), window);
}

TEST_F(ShowHelp, SaysSoWhenThePageIsMissing) {
    ASSERT_TRUE(QFile::remove(page));
    HelpWindow* window = showHelp(nullptr, launcher, bin, false);
    ASSERT_NE(window, nullptr);
    // Without a page there is nothing to hand over, so the launcher isn't asked and the window
    // shows the message instead.
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("見つかりませんでした")));
    window->close(); // deletes itself
}

namespace {

// Looks at direct children only, which counts the windows made for this owner.
QList<HelpWindow*> helpWindowsOf(QWidget& owner) {
    return owner.findChildren<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TEST_F(ShowHelp, AViewerThatFailsAfterStartingLeavesThePageToTheBuiltInWindow) {
    QWidget owner;
    // The launcher said yes, so no window appears yet. The decision stays open until the stored
    // outcome is called.
    EXPECT_EQ(showHelp(&owner, launcher, bin, false), nullptr);
    ASSERT_EQ(launcher.outcomes.size(), 1u);
    EXPECT_TRUE(helpWindowsOf(owner).isEmpty());
    launcher.outcomes[0](true); // shown: nothing more happens
    EXPECT_TRUE(helpWindowsOf(owner).isEmpty());

    EXPECT_EQ(showHelp(&owner, launcher, bin, false), nullptr);
    // Index 1 belongs to the second request. A false outcome must open the window that the first
    // return value had put off.
    launcher.outcomes[1](false);
    ASSERT_EQ(helpWindowsOf(owner).size(), 1);
    HelpWindow* window = helpWindowsOf(owner)[0];
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->browser()->source().toLocalFile(), canonical(page));

    // A failure reported after the window that asked was closed opens nothing.
    auto gone = std::make_unique<QWidget>();
    showHelp(gone.get(), launcher, bin, false);
    gone.reset();
    // The widget that asked no longer exists, so the callback has to notice that and not touch it.
    launcher.outcomes[2](false);
    // The one window is from the second request; the late failure added none.
    EXPECT_EQ(helpWindowsOf(owner).size(), 1);
}

// The opener is a script standing in for xdg-open: it records its arguments beside itself.
TEST_F(ShowHelp, TheOpenersExitStatusTellsWhetherThePageWasShown) {
    struct Case {
        const char* name;
        const char* end; // the script's last line
        bool shown;
    } cases[] = {
        {"a viewer took the page", "exit 0", true},
        {"no handler for the page, as xdg-open says with 3", "exit 3", false},
        {"killed", "kill -9 $$", false},
    };
    const QUrl url = QUrl::fromLocalFile(canonical(page));
    const QString args = bin + QStringLiteral("/args");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the record of the previous round, which would otherwise pass for this one if the
        // script failed to write.
        QFile::remove(args);
        const QString opener = bin + QStringLiteral("/opener");
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes the argument count and then each argument on its own line, beside the script. A
        // URL split at a blank would give a count above 1.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
        script.write(c.end);
        script.write("\n");
        // Closing flushes the text, and on Linux a file still open for writing can't be executed.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);

        DesktopHelpLauncher desktop(opener);
        // Empty until the outcome arrives, which keeps "not reported yet" apart from "reported as
        // not shown".
        std::optional<bool> shown;
        // True here says just that the script was started. Its exit status comes later through the
        // callback.
        ASSERT_TRUE(desktop.openUrl(url, [&shown](bool s) { shown = s; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 20000));
        EXPECT_EQ(*shown, c.shown);
        EXPECT_EQ(readAll(args), "1\n" + url.toEncoded() + "\n");
    }

    DesktopHelpLauncher missing(bin + QStringLiteral("/no such opener"));
    bool called = false;
    EXPECT_FALSE(missing.openUrl(url, [&called](bool) { called = true; }));
    QCoreApplication::processEvents();
    // A failed start is reported by the return value alone. A callback on top of it would make the
    // caller fall back twice.
    EXPECT_FALSE(called);
}
