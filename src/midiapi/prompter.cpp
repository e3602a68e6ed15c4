/*
 * Shows modal message boxes under one caption. Each method logs the text before exec() blocks, so
 * the log has it while the box is still open.
 */
#include "prompter.h"

#include <QMessageBox>
#include <QPushButton>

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
    // No is the one button with a rejecting role, so Escape or closing the box also answers false.
    return box.exec() == QMessageBox::Yes;
}

bool MessageBoxPrompter::reportWithButton(const QString& text, const QString& button) {
    qCInfo(lcMessages).noquote() << text;
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, owner_);
    QPushButton* extra = box.addButton(button, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The box owns the added button, so the pointers must be compared before the box goes out of
    // scope.
    return box.clickedButton() == extra;
}

} // namespace kelvitan
