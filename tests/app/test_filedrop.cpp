/*
 * Checks that a score file dragged from outside opens wherever in the window it lands, and that
 * drags without a local file are refused. DropFixture starts a window and writes a one-note score
 * titled さくら. Its drop() sends the enter and drop events to the native window, so Qt's own routing
 * picks the receiver. The tests tell the outcome from the title box, waiting for it where a score
 * should open.
 */
#include "app/filedrop.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

struct DropFixture : WindowFixture {
    QTemporaryDir dir;
    QString score;

    DropFixture() {
        start();
        QStringEncoder cp932("windows-31j");
        QFile f(dir.filePath(QStringLiteral("sakura.txt")));
        // EXPECT, because the ASSERT macros return from the function and can't be used in a
        // constructor. The bytes reach the disk when f is destroyed at the closing brace.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp932.encode(QStringLiteral("kelvitan\r\nS13600さくら\r\nE04  さ\r\nenddata\r\n")));
        score = f.fileName();
    }
    // A drag from the file manager entering the window at POS and dropped there, as
    // the window system delivers it; true if the window took the drop.
    bool drop(QWidget* target, QMimeData* data) {
        // The events carry window coordinates, so the target's centre is mapped first.
        const QPointF pos = target->mapTo(window.get(), target->rect().center());
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(win(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(win(), &dropped);
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }
};

// The caller owns the result; drop() just lends it to the events.
QMimeData* files(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(FileDrop, AScoreDroppedOnTheWindowOpens) {
    DropFixture f;
    std::unique_ptr<QMimeData> data(files({QUrl::fromLocalFile(f.score)}));
    ASSERT_TRUE(f.drop(&f.window->grid(), data.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->nametext()->text() == "さくら"; }));
    EXPECT_EQ(f.window->score().onpusu, 1);
}

TEST(FileDrop, AScoreDroppedOnTheTitleBoxOpensInsteadOfBeingTyped) {
    DropFixture f;
    // The local file comes second, after a web address, so looking at the first URL alone would
    // miss it. The text set below is what a line edit would otherwise insert.
    std::unique_ptr<QMimeData> data(
        files({QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(f.score)}));
    data->setText(QUrl::fromLocalFile(f.score).toString());
    ASSERT_TRUE(f.drop(f.window->nametext(), data.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->nametext()->text() == "さくら"; }));
}

TEST(FileDrop, DragsWithoutALocalFileAreNotTaken) {
    DropFixture f;
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QStringLiteral("S04"));
    EXPECT_FALSE(f.drop(&f.window->grid(), text.get()));
    std::unique_ptr<QMimeData> remote(files({QUrl(QStringLiteral("https://example.org/a.txt"))}));
    EXPECT_FALSE(f.drop(&f.window->grid(), remote.get()));
    EXPECT_EQ(f.window->nametext()->text(), "Kelvitan");
    EXPECT_EQ(FileDrop::localFile(remote.get()), QString());
}
