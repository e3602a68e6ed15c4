#include "prompter.h"

#include <QMessageBox>

namespace kelvitan {

Q_LOGGING_CATEGORY(lcMessages, "kelvitan.messages", QtWarningMsg)

namespace {
const QString kTitle = QStringLiteral("Kelvitan");
}

void MessageBoxPrompter::report(const QString& text) {
    qCInfo(lcMessages).noquote() << text;
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, owner_);
    box.exec();
}

bool MessageBoxPrompter::ask(const QString& text) {
    qCInfo(lcMessages).noquote() << text;
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Yes | QMessageBox::No, owner_);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace kelvitan
