/*
 * Finds the mount point that holds a folder and measures that file system's space. driveOfFolder
 * climbs from the given folder to the nearest ancestor that exists, resolves links, and looks for
 * the longest matching mount point in the process's mount table. When the table gives no match, it
 * climbs by device number instead. The resulting path is what measureDiskSpace expects as its
 * drive.
 */
#include "uDiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Mount points in /proc/self/mountinfo escape blanks, tabs, new lines and backslashes as \ooo.
QByteArray unescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three more characters after the backslash; "\040" is read as octal 40,
        // which is 32, a blank. Anything that does not parse is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

bool isUnder(const QString& path, const QString& mountPoint) {
    if (mountPoint == QLatin1String("/")) return true;
    // The added slash keeps "/srv/nagrania2" from counting as inside "/srv/nagrania".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The longest mount point of the table that contains `path` (a canonical path).
QString mountPointFromTable(const QString& path) {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    QString best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) continue;
        const QString mountPoint = QString::fromUtf8(unescapeMountField(fields[4]));
        if (isUnder(path, mountPoint) && mountPoint.size() > best.size()) best = mountPoint;
    }
    return best;
}

// Without the mount table: the highest ancestor still on the same device.
QString mountPointByDevice(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    QString current = path;
    while (current != QLatin1String("/")) {
        const QString parent = QFileInfo(current).path();
        struct stat up {};
        // A different device number means the parent lies on another file system, so current is
        // already the mount point.
        if (::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != st.st_dev) break;
        current = parent;
    }
    return current;
}

}  // namespace

QString driveOfFolder(const QString& folder) {
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed)) return {};
    QString existing = QDir::cleanPath(trimmed);
    while (!QFileInfo::exists(existing)) {
        if (existing == QLatin1String("/")) return {};
        existing = QFileInfo(existing).path();
    }
    // Links are resolved first, so a linked folder is placed on the drive of its target.
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return {};
    const QString fromTable = mountPointFromTable(canonical);
    return fromTable.isEmpty() ? mountPointByDevice(canonical) : fromTable;
}

TDiskSpace measureDiskSpace(const QString& drive) {
    TDiskSpace space;
    if (drive.isEmpty()) return space;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(drive).constData(), &fs) != 0) return space;
    // Block counts are in units of f_frsize; widening before the multiplication keeps large sizes
    // from overflowing.
    space.totalBytes = uint64_t(fs.f_blocks) * fs.f_frsize;
    space.freeBytes = uint64_t(fs.f_bavail) * fs.f_frsize;
    space.ok = space.totalBytes > 0;
    return space;
}
