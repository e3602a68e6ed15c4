// The floor for start-up figures: a bare Qt main window with a menu bar of the
// same size as Kelvitan's, and nothing else behind it.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Open"));
    file->addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("Option"))->addAction(QStringLiteral("Item"));
    window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));
    auto* client = new QWidget;
    client->setFixedSize(653, 440); // 9795 x 6600 twips
    window.setCentralWidget(client);
    window.show();
    return app.exec();
}
