/*
 * Builds the guiding items at the end of a menu and mirrors their check marks in state_. Each
 * switch rereads all four marks before changed() goes out, so listeners find state_ up to date.
 * The menu is the parent and so owns this object.
 */
#include "guideoptions.h"

#include <QAction>
#include <QMenu>

namespace kelvitan {

GuideOptions::GuideOptions(QMenu* optin) : QObject(optin) {
    optin->addSeparator()->setObjectName(QStringLiteral("notaction5"));
    nextonpu_ = item(optin, "nextonpu", QStringLiteral("次に弾く音符を示す"), true);
    missmark_ = item(optin, "missmark", QStringLiteral("間違えた音符に印を付ける"), true);
    metronome_ = item(optin, "metronome", QStringLiteral("メトロノーム"), false);
    intime_ = item(optin, "intime", QStringLiteral("テンポに合わせて弾く"), false);
    timingcorrection_ = optin->addAction(QStringLiteral("タイミング補正…"));
    timingcorrection_->setObjectName(QStringLiteral("timingcorrection"));
    // Filled by hand, as the initial marks were set before any handler was connected.
    state_ = {nextonpu_->isChecked(), missmark_->isChecked(), metronome_->isChecked(),
              intime_->isChecked()};
}

QAction* GuideOptions::item(QMenu* menu, const char* name, const QString& caption, bool checked) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    // Set before the connect: the handler reads all four item pointers, which are not yet assigned
    // while the constructor runs.
    a->setChecked(checked);
    // toggled, not triggered: a mark set from code counts as the user's.
    connect(a, &QAction::toggled, this, [this] {
        state_.showNext = nextonpu_->isChecked();
        state_.markWrong = missmark_->isChecked();
        state_.metronome = metronome_->isChecked();
        state_.inTime = intime_->isChecked();
        emit changed();
    });
    return a;
}

} // namespace kelvitan
