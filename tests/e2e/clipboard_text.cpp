// Prints the text on the X clipboard: what the whole-program tests copy out of a
// text box of the program.
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("%s\n", QGuiApplication::clipboard()->text().toUtf8().constData());
    return 0;
}
