/*
 * Settles on a SoundFont by trying one source after another and returning at the first readable
 * file. A path given by the caller ends the search whether it is readable or not. Nothing is
 * remembered between calls, so each one sees the disk as it is then.
 */
#include "soundfontlookup.h"

#include "fluidlibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#ifndef KELVITAN_SOUNDFONT_DIRS
#define KELVITAN_SOUNDFONT_DIRS "/usr/share/sounds/sf2|/usr/share/soundfonts"
#endif

namespace kelvitan {

namespace {

// The configured folders come first, so they win over the ones found in the standard data
// locations. A folder found again is not added twice.
QStringList soundFontDirs() {
    QStringList dirs = QString::fromUtf8(KELVITAN_SOUNDFONT_DIRS).split(u'|', Qt::SkipEmptyParts);
    for (const char* sub : {"sounds/sf2", "sounds/sf3", "soundfonts"}) {
        const QStringList found =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QString::fromLatin1(sub),
                                      QStandardPaths::LocateDirectory);
        for (const QString& dir : found)
            if (!dirs.contains(QDir::cleanPath(dir)))
                dirs << QDir::cleanPath(dir);
    }
    return dirs;
}

bool isReadableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

QString fluidDefaultSoundFont() {
    const FluidLibrary* fl = fluidLibrary();
    fluid_settings_t* settings = fl ? fl->new_fluid_settings() : nullptr;
    if (!settings)
        return {};
    QString path;
    char* def = nullptr;
    if (fl->fluid_settings_getstr_default(settings, "synth.default-soundfont", &def) == FLUID_OK &&
        def)
        path = QString::fromLocal8Bit(def);
    // The default string belongs to the settings, so it is copied into path before they are
    // deleted.
    fl->delete_fluid_settings(settings);
    return path;
}

} // namespace

QString findSoundFont(const QString& explicitPath) {
    if (!explicitPath.isEmpty())
        return isReadableFile(explicitPath) ? QFileInfo(explicitPath).absoluteFilePath()
                                            : QString();
    const QString fluidDefault = fluidDefaultSoundFont();
    if (!fluidDefault.isEmpty() && isReadableFile(fluidDefault))
        return fluidDefault;
    const QStringList dirs = soundFontDirs();
    const QStringList preferred{QStringLiteral("default-GM.sf2"), QStringLiteral("default-GM.sf3"),
                                QStringLiteral("FluidR3_GM.sf2"), QStringLiteral("FluidR3_GM.sf3")};
    // The folder outranks the name: FluidR3_GM.sf2 in the first folder is taken before
    // default-GM.sf2 in the second.
    for (const QString& dir : dirs)
        for (const QString& name : preferred)
            if (isReadableFile(dir + u'/' + name))
                return dir + u'/' + name;
    // Any SoundFont at all sounds better than none.
    for (const QString& dir : dirs) {
        // Both endings are sorted together by name, so a.sf3 comes before b.sf2.
        const QStringList names =
            QDir(dir).entryList({QStringLiteral("*.sf2"), QStringLiteral("*.sf3")},
                                QDir::Files | QDir::Readable, QDir::Name);
        if (!names.isEmpty())
            return dir + u'/' + names.first();
    }
    return {};
}

} // namespace kelvitan
