#include "clipboardcommand.h"

#include "score/scorefile.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kelvitan {

void copyToClipboard(const Score& score) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const QString text = clipboardText(score);
    // An empty score leaves the clipboard empty rather than holding an empty text.
    if (!text.isEmpty())
        clipboard->setText(text);
}

} // namespace kelvitan
