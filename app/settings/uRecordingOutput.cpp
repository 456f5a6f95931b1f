/*
 * Brings a typed recording folder into its stored form and builds the default folder with the same
 * closing slash.
 */
#include "uRecordingOutput.h"

#include "platform/sys/Folders.h"

QString PropsRecordingOutputSetText(const QString& text) {
    QString folder = text.trimmed();
    if (folder.isEmpty()) return folder;
    while (folder.size() > 1 && folder.endsWith('/') && folder.at(folder.size() - 2) == '/') folder.chop(1);
    // "/a//" was cut to "/a/" above and passes; "/a" gains its slash here.
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

QString defaultRecordingFolder() {
    return QString::fromStdString(folders::joinPath(folders::commonDataFolder(), "Nagrania")) + QLatin1Char('/');
}
