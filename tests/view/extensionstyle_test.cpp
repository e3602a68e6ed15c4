// The menu bar's extension arrow is drawn: making a menu bar reads no image
// file, so none of the image plug-ins is loaded for it.
#include "view/extensionstyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace kelvitan {
namespace {

bool imagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

TEST(DrawnExtensionStyle, AMenuBarLoadsNoImagePlugin) {
    ASSERT_FALSE(imagePluginLoaded()) << "loaded before the test began";
    // As the program sets it up: the application's style.
    auto* drawn = new DrawnExtensionStyle(QStringLiteral("Fusion"));
    QApplication::setStyle(drawn);
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("ファイル"))->addAction(QStringLiteral("終了"));
        const QIcon arrow = drawn->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        ASSERT_FALSE(arrow.isNull());
        const QImage image = arrow.pixmap(16, 16).toImage();
        int drawnPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawnPixels += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        EXPECT_GT(drawnPixels, 10) << "the arrow is drawn";
        EXPECT_FALSE(imagePluginLoaded());
    }
    // Qt's own style reads its arrow from a file, which loads them, where any is
    // installed: the check above can see a load.
    QStyle* plain = QStyleFactory::create(QStringLiteral("Fusion"));
    plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    const QString dir =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats");
    if (!QDir(dir).isEmpty()) {
        EXPECT_TRUE(imagePluginLoaded()) << dir.toStdString();
    }
    delete plain;
}

} // namespace
} // namespace kelvitan
