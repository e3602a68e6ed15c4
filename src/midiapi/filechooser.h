#pragma once

#include <QString>

class QWidget;

namespace kelvitan {

// Chooses a file for open and for save as alike. The name returned may be that
// of a file that does not exist yet; an empty text means cancelled.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // descriptions and patterns are lists separated by ";", paired item by item.
    virtual QString filedialog(QWidget* owner, const QString& title, const QString& descriptions,
                               const QString& patterns, const QString& initialName) = 0;
    // The chooser of a file to write: its button saves, and suggestedName (a path, or a
    // name in the current folder) stands in it at first. A chooser without one of its
    // own opens its open chooser there.
    virtual QString savedialog(QWidget* owner, const QString& title, const QString& descriptions,
                               const QString& patterns, const QString& suggestedName) {
        return filedialog(owner, title, descriptions, patterns, suggestedName);
    }
};

// Builds the Qt name filter ("desc (pattern)" lines) from the paired lists. "*.*"
// becomes "*", since on this platform "*.*" would hide names without a dot.
QString nameFilters(const QString& descriptions, const QString& patterns);

class DialogFileChooser final : public FileChooser {
  public:
    QString filedialog(QWidget* owner, const QString& title, const QString& descriptions,
                       const QString& patterns, const QString& initialName) override;
    QString savedialog(QWidget* owner, const QString& title, const QString& descriptions,
                       const QString& patterns, const QString& suggestedName) override;
};

} // namespace kelvitan
