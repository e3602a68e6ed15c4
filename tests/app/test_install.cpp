#include "app/help.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <map>

using namespace kelvitan;

namespace {

const QString kSourceDir = QStringLiteral(KELVITAN_TEST_SOURCE_DIR);

struct ProcessResult {
    int exitCode = -1;
    QString output;
};

ProcessResult run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

std::map<QString, QString> desktopEntry(const QString& path) {
    std::map<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys[line.left(eq)] = line.mid(eq + 1);
    }
    return keys;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Install, PutsProgramHelpIconAndDesktopEntryInPlace) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const ProcessResult install =
        run(QStringLiteral(KELVITAN_TEST_CMAKE),
            {"--install", QStringLiteral(KELVITAN_TEST_BUILD_DIR), "--prefix", prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString bin = prefix.filePath(QStringLiteral(KELVITAN_TEST_BINDIR));
    const QString share = prefix.filePath(QStringLiteral(KELVITAN_TEST_DATADIR));
    const QString program = bin + QStringLiteral("/kelvitan");
    const QString page = share + QStringLiteral("/kelvitan/help/kelvitan.html");
    const QString icon = share + QStringLiteral("/icons/hicolor/scalable/apps/kelvitan.svg");
    const QString desktop = share + QStringLiteral("/applications/kelvitan.desktop");

    EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    EXPECT_EQ(readAll(page), readAll(kSourceDir + "/data/help/kelvitan.html"));
    EXPECT_EQ(readAll(icon), readAll(kSourceDir + "/data/icons/kelvitan.svg"));
    EXPECT_EQ(readAll(desktop), readAll(kSourceDir + "/data/kelvitan.desktop"));
    EXPECT_FALSE(readAll(page).isEmpty());
    // The software centre's data, the manual page and the screenshot the data shows.
    EXPECT_FALSE(QDir(share + QStringLiteral("/metainfo"))
                     .entryList({QStringLiteral("*.metainfo.xml")}, QDir::Files)
                     .isEmpty());
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/man/man1/kelvitan.1.gz")).isFile());
    EXPECT_EQ(readAll(share + QStringLiteral("/kelvitan/screenshots/kelvitan.png")),
              readAll(kSourceDir + "/data/screenshots/kelvitan.png"));

    // The installed program finds its own page, not the one of the build tree.
    EXPECT_EQ(helpPagePath(bin), QFileInfo(page).canonicalFilePath());

    // The desktop entry starts the installed program and names the installed icon.
    const auto keys = desktopEntry(desktop);
    ASSERT_TRUE(keys.count(QStringLiteral("Exec")) && keys.count(QStringLiteral("Icon")));
    EXPECT_TRUE(QFileInfo::exists(bin + '/' + keys.at(QStringLiteral("Exec")).section(' ', 0, 0)));
    EXPECT_EQ(keys.at(QStringLiteral("Icon")) + QStringLiteral(".svg"), QFileInfo(icon).fileName());
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    const QString validate =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const ProcessResult check = run(validate, {kSourceDir + "/data/kelvitan.desktop"});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_FALSE(check.output.contains(QStringLiteral("error"))) << check.output.toStdString();

    const auto keys = desktopEntry(kSourceDir + "/data/kelvitan.desktop");
    EXPECT_EQ(keys.count(QStringLiteral("Comment[ja]")), 1u);
    EXPECT_EQ(keys.count(QStringLiteral("Name")), 1u);
}
