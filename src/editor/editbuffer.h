#pragma once

#include <QString>

namespace kelvitan {

// The hidden fields of the edit buffer and the cell selected last. The lyric,
// the one visible field, is the txtsong box of the editor panel.
struct EditBuffer {
    QString txtonpu;
    QString txtlong;
    QString txtfuten;
    QString txtupdown;
    QString txtno;          // index of the selected note; empty until the first selection
    QString txtfumenupdown; // the score's key-signature code
    int selrow = 0;
    int selcol = 0;
};

} // namespace kelvitan
