/*
 * Turns three checkable menu actions into the label function that the note grid uses for its
 * notes. A toggle of any of them leads to apply, which either clears that function or installs a
 * new one holding the chosen naming. The note and the key signature are looked up through the
 * window when a label is asked for.
 */
#include "notenameoptions.h"

#include "editor/editorpanel.h"
#include "mainwindow.h"
#include "view/notegrid.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace kelvitan {

NoteNameOptions::NoteNameOptions(MainWindow& w, QMenu* optin) : QObject(&w), window_(w) {
    shown_ = optin->addAction(QStringLiteral("音名で表示"));
    shown_->setObjectName(QStringLiteral("onmeihyouji"));
    shown_->setCheckable(true);
    QMenu* kind = optin->addMenu(QStringLiteral("音名の種類"));
    kind->setObjectName(QStringLiteral("onmeisyurui"));
    auto* group = new QActionGroup(kind);
    doremi_ = kind->addAction(QStringLiteral("ドレミ"));
    doremi_->setObjectName(QStringLiteral("onmeidoremi"));
    letters_ = kind->addAction(QStringLiteral("CDE"));
    letters_->setObjectName(QStringLiteral("onmeicde"));
    for (QAction* a : {doremi_, letters_}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // Checked before the signals are connected, so building the menu does not call apply or touch
    // the grid.
    doremi_->setChecked(true);
    for (QAction* a : {shown_, doremi_, letters_})
        connect(a, &QAction::toggled, this, &NoteNameOptions::apply);
}

// Changing the kind toggles both actions of the exclusive group, so this runs twice. It reads the
// current checks instead of the signal's argument, so the order does not matter.
void NoteNameOptions::apply() {
    NoteGrid& grid = window_.grid();
    if (!shown_->isChecked()) {
        grid.setPitchLabel({});
        return;
    }
    const NoteNaming naming = letters_->isChecked() ? NoteNaming::Letters : NoteNaming::Doremi;
    // Read at every paint, so a new key signature or an edited note shows at once.
    grid.setPitchLabel([this, naming](int n) {
        const FumenData& note = window_.score().fumen.at(n);
        return noteName(note.onpu(), note.updown(), window_.editor().buffer().txtfumenupdown,
                        naming);
    });
}

} // namespace kelvitan
