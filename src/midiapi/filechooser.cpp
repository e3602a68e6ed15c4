#include "filechooser.h"

#include <QFileDialog>
#include <QStringList>

namespace kelvitan {

QString nameFilters(const QString& descriptions, const QString& patterns) {
    const QStringList descs = descriptions.split(u';');
    const QStringList pats = patterns.split(u';');
    QStringList filters;
    const qsizetype n = std::max(descs.size(), pats.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString d = i < descs.size() ? descs[i] : QString();
        QString p = i < pats.size() ? pats[i] : QString();
        if (d.isEmpty() && p.isEmpty())
            continue;
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
        // The description already names its pattern, as on Windows; Qt reads
        // the pattern from the last parentheses, so give it its own.
        filters << QStringLiteral("%1 (%2)").arg(d, p.isEmpty() ? QStringLiteral("*") : p);
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {

QString runDialog(QWidget* owner, const QString& title, const QString& descriptions,
                  const QString& patterns, const QString& initialName,
                  QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner, title, QString(), nameFilters(descriptions, patterns));
    dialog.setFileMode(QFileDialog::AnyFile); // a new name is allowed
    dialog.setAcceptMode(mode);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The commands ask themselves before a file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The descriptions name their patterns already; Qt's own would repeat them.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

QString DialogFileChooser::filedialog(QWidget* owner, const QString& title,
                                      const QString& descriptions, const QString& patterns,
                                      const QString& initialName) {
    return runDialog(owner, title, descriptions, patterns, initialName, QFileDialog::AcceptOpen);
}

QString DialogFileChooser::savedialog(QWidget* owner, const QString& title,
                                      const QString& descriptions, const QString& patterns,
                                      const QString& suggestedName) {
    return runDialog(owner, title, descriptions, patterns, suggestedName, QFileDialog::AcceptSave);
}

} // namespace kelvitan
