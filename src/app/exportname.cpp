#include "exportname.h"

#include <QDir>
#include <QFileInfo>

namespace kelvitan {

QString suggestedExportName(const QString& scorePath, const QString& title,
                            const QString& extension) {
    if (!scorePath.isEmpty()) {
        const QFileInfo info(scorePath);
        if (!info.completeBaseName().isEmpty())
            return info.dir().filePath(info.completeBaseName() + extension);
    }
    QString name = title.trimmed();
    // A slash would name a folder; control characters have no place in a name.
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    // "." and ".." are folders, and a name of dots alone would be hidden or nothing.
    if (name.isEmpty() || name.count(u'.') == name.size())
        name = QStringLiteral("Kelvitan");
    return name + extension;
}

} // namespace kelvitan
