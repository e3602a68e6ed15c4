#pragma once

#include <QString>

namespace kelvitan {

// Where a save or an export chosen as NAME writes. A name that is a symbolic link is
// resolved here, once, before the user is asked: the question names the file the link
// leads to, and that file is what gets written, whatever the link is made to say later.
struct SaveTarget {
    QString name;        // as chosen
    QString path;        // what is written: NAME, or the end of its links (absolute)
    bool link = false;   // NAME is a link
    bool exists = false; // something stands at PATH
    // A link that is not followed, as the kernel's protected_symlinks would not: one
    // in a sticky folder that anyone may write to, owned neither by this user nor by
    // the folder's owner (someone else's trap). Links in a circle or too deep also.
    bool refused = false;
};

SaveTarget saveTargetOf(const QString& name);

// Whether PATH is a symbolic link now (not followed).
bool isSymLink(const QString& path);

} // namespace kelvitan
