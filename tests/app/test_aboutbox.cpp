/*
 * Checks the application icon and the version box: how the pictures render, where the controls
 * stand, which window flags are set and how the box behaves when shown. The layout and flag tests
 * build a box without showing it. The last test goes through showAndClose, which has to queue its
 * look at the box before opening it, because showAboutBox returns only after the box has closed.
 */
#include "app/aboutbox.h"
#include "view/twips.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace kelvitan;

namespace {

// One fully opaque pixel is enough. A null pixmap gives an image of height 0, so the loops do not
// run and the result is false.
bool hasOpaquePixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

// Holds copies rather than a pointer to the box, because the box is expected to be gone once
// showAboutBox returns.
struct Seen {
    bool modal = false;
    QString texts;
    QRect geometry;
};

// Runs showAboutBox and, once its own event loop runs, looks at the box and closes it.
Seen showAndClose(QWidget* owner, const std::function<void(AboutBox*)>& close) {
    Seen seen;
    // The timer cannot fire before an event loop runs, here the one inside showAboutBox. The
    // captured references are still valid then, as this function is waiting in that call.
    QTimer::singleShot(0, owner, [&] {
        auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no modal about box";
            // A box that is open but not modal could keep showAboutBox waiting, so it is looked up
            // under the owner and rejected to let the test end.
            box = owner->findChild<AboutBox*>();
            if (box)
                box->reject();
            return;
        }
        seen.modal = box->isModal() && box->parentWidget() == owner;
        // The title goes first, so a caller can read it back as section 0.
        seen.texts = box->windowTitle() + '|' + box->Label1->text() + '|' + box->Label2->text() +
                     '|' + box->Label3->text() + '|' + box->Command1->text();
        seen.geometry = box->geometry();
        // Comes last because it may end the box; everything the tests need has been copied by now.
        close(box);
    });
    showAboutBox(owner);
    return seen;
}

} // namespace

TEST(AppIcon, RendersSharpAtThirtyTwoAndScales) {
    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    const QPixmap small = icon.pixmap(QSize(32, 32));
    EXPECT_EQ(small.size(), QSize(32, 32));
    EXPECT_TRUE(hasOpaquePixels(small));
    // Only the SVG icon engine gives a picture larger than the drawing's own size.
    EXPECT_EQ(icon.pixmap(QSize(256, 256)).size(), QSize(256, 256));
}

TEST(AboutBox, ControlsStandWhereTheLayoutPutsThem) {
    AboutBox box(nullptr);
    struct Row {
        QLabel* label;
        const char* name;
        QString text;
        QRect geometry;
        double points;
        bool bold;
    };
    // Label3 has no fixed text here: its row takes the box's own text, and a later check only asks
    // that it is not blank. At 15 twips to the pixel, Label1 stands at 72, 24 and measures 161 by
    // 25.
    const Row rows[] = {
        {box.Label1, "Label1", QStringLiteral("Kelvitan"), fromTwips(1080, 360, 2415, 375), 15.75,
         true},
        {box.Label2, "Label2", QStringLiteral("Version 1.09"), fromTwips(2160, 960, 1455, 255), 9,
         false},
        {box.Label3, "Label3", box.Label3->text(), fromTwips(960, 1320, 2052, 372), 9.75, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.label->objectName(), QLatin1String(r.name));
        EXPECT_EQ(r.label->text(), r.text);
        EXPECT_EQ(r.label->geometry(), r.geometry);
        EXPECT_DOUBLE_EQ(r.label->font().pointSizeF(), r.points);
        EXPECT_EQ(r.label->font().bold(), r.bold);
        // QFontInfo reports the font really matched, not the one requested. The last family in
        // gothicFont, Noto Sans CJK JP, contains neither word, so a machine with only that one
        // does not pass.
        const QString family = QFontInfo(r.label->font()).family();
        EXPECT_TRUE(family.contains(QStringLiteral("Gothic")) ||
                    family.contains(QStringLiteral("ゴシック")))
            << family.toStdString();
        // Nothing may be cut off at the label's edges.
        const QRect needed = QFontMetrics(r.label->font()).boundingRect(r.label->text());
        EXPECT_LE(needed.width(), r.label->width());
        EXPECT_LE(QFontMetrics(r.label->font()).height(), r.label->height());
    }
    EXPECT_FALSE(box.Label3->text().trimmed().isEmpty());
    EXPECT_TRUE(box.Label1->alignment() & Qt::AlignHCenter);

    EXPECT_EQ(box.Picture1->geometry(), fromTwips(600, 240, 510, 510));
    const QPixmap picture = box.Picture1->pixmap();
    // The device independent size keeps the comparison at 32 by 32 on scaled screens, where the
    // pixmap may hold more pixels.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(32, 32));
    EXPECT_TRUE(hasOpaquePixels(picture));

    EXPECT_EQ(box.Command1->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.Command1->geometry(), fromTwips(1320, 1920, 1575, 375));
    EXPECT_TRUE(box.Command1->isDefault());
    // Every control lies inside the box.
    for (QWidget* w : box.findChildren<QWidget*>())
        EXPECT_TRUE(box.rect().contains(w->geometry())) << w->objectName().toStdString();
}

TEST(AboutBox, IsAFixedModalBoxWithoutMinimizeOrMaximize) {
    AboutBox box(nullptr);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Version"));
    // Equal minimum and maximum sizes fix the box at 272 by 162 pixels.
    EXPECT_EQ(box.minimumSize(), QSize(twips(4080), twips(2430)));
    EXPECT_EQ(box.maximumSize(), box.minimumSize());
    const Qt::WindowFlags flags = box.windowFlags();
    // Qt::Dialog includes the Qt::Window bit, so a plain bit test would accept an ordinary window
    // too; the masked type must be equal.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(box.isModal());
    EXPECT_FALSE(box.windowIcon().isNull());
}

TEST(AboutBox, ShownModallyOverTheOwnerFreshEachTime) {
    QWidget owner;
    owner.setGeometry(200, 150, 653, 440);
    owner.show();
    // The owner must be on screen before the box opens, since the box's position is compared with
    // the owner's below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    const Seen first = showAndClose(
        &owner, [](AboutBox* box) { QTest::mouseClick(box->Command1, Qt::LeftButton); });
    EXPECT_TRUE(first.modal);
    EXPECT_EQ(first.texts.section('|', 0, 0), QStringLiteral("Version"));
    // manhattanLength adds the x and y offsets, so a centre that is off by 1 and 1 passes, while 2
    // and 1 does not.
    EXPECT_LE((first.geometry.center() - owner.geometry().center()).manhattanLength(), 2);
    // A box that was only hidden would still be a child of the owner and be found here.
    EXPECT_TRUE(owner.findChildren<AboutBox*>().isEmpty()) << "the box outlived its showing";

    // The second time it is closed with its close box and shows the same.
    const Seen second = showAndClose(&owner, [](AboutBox* box) { box->close(); });
    EXPECT_TRUE(second.modal);
    EXPECT_EQ(second.texts, first.texts);
    EXPECT_EQ(second.geometry, first.geometry);
    EXPECT_TRUE(owner.findChildren<AboutBox*>().isEmpty());
}
