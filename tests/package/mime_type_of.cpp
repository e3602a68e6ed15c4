// Prints the MIME type Qt gives each file named, one a line, as a Qt file manager sees it.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMimeDatabase db;
    QTextStream out(stdout);
    for (const QString& path : QCoreApplication::arguments().mid(1))
        out << db.mimeTypeForFile(path).name() << '\n';
    return 0;
}
