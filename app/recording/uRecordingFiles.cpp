/*
 * Turns the recordings of a folder into "key:path" entries that sort by time as text, so the
 * clean-ups can find the oldest file or cut the list at an age without reading file dates.
 */
#include "uRecordingFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

bool matchesRecordingMask(const QString& fileName) {
    // Built once and reused. The dot option lets "?" stand for a line break too, which a file name
    // may contain.
    static const QRegularExpression mask(
        QStringLiteral(R"(^.{4}-.{2}-.{2}-\[Kamera_.\]-.{2}-.{2}-.{2}\.wmv$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return mask.match(fileName).hasMatch();
}

// The 12 characters dropped are "-[Kamera_3]-", so cameras do not affect the time order.
QString recordingFileKey(const QString& fileName) { return fileName.left(10) + fileName.mid(22); }

void appendRecordingEntries(const QString& folder, QStringList& entries) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names)
        if (matchesRecordingMask(name)) entries << recordingFileKey(name) + QLatin1Char(':') + dir.filePath(name);
}

QString cutOffEntry(const QDateTime& now, int days) {
    return now.date().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")) +
           now.time().toString(QStringLiteral("HH-mm-ss")) + QStringLiteral(".wmv:");
}

void sortRecordingEntries(QStringList& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

// Cutting at the first colon leaves colons within the path intact.
QString entryPath(const QString& entry) { return entry.mid(entry.indexOf(QLatin1Char(':')) + 1); }
