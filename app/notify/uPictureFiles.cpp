/*
 * Makes the folder for waiting pictures and writes each picture to a new file there. The folder is
 * checked after it is made or found, and a file name is claimed by creating it exclusively, so the
 * file system itself settles a race between writers. Failures leave as exceptions with the path
 * and the system's reason.
 */
#include "uPictureFiles.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error folderError(const QString& folder, const QString& why) {
    return std::runtime_error(QStringLiteral("Nie można użyć folderu zdjęć %1: %2").arg(folder, why).toStdString());
}

// Makes folder (one level) with 0700, or checks the existing one: a real directory of this user,
// then narrows it to 0700.
void ensurePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // An existing entry is no error yet; the checks below decide whether it can be used.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw folderError(folder, QString::fromLocal8Bit(strerror(errno)));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test; stat
    // would accept it.
    if (lstat(path.constData(), &st) != 0) throw folderError(folder, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(st.st_mode)) throw folderError(folder, QStringLiteral("to nie jest folder."));
    if (st.st_uid != geteuid()) throw folderError(folder, QStringLiteral("należy do innego użytkownika."));
    // A folder found with 0755, for example, is set to 0700. It comes after the owner check, so a
    // foreign folder is never changed.
    if ((st.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0)
        throw folderError(folder, QString::fromLocal8Bit(strerror(errno)));
}

}  // namespace

QString privatePictureFolder() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    // The user id in the name keeps users of one shared temp folder apart.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("kavro-cctv-%1").arg(geteuid()));
    // Checked on every use: a temp cleaner may have removed the folder meanwhile.
    ensurePrivateFolder(folder);
    return folder;
}

QString pictureFileName(int cameraNo, const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-[Kamera_%1]-").arg(cameraNo) +
           t.toString(QStringLiteral("HH-mm-ss")) + QStringLiteral(".jpg");
}

QString savePictureFile(const QString& folder, int cameraNo, const QDateTime& t, const QByteArray& jpeg) {
    const QString base = pictureFileName(cameraNo, t);
    // Cuts off the four characters of ".jpg" so that a number can go before them.
    const QString stem = base.chopped(4);
    // Tries the plain name, then "-2" up to "-999", and gives up after that.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1-%2.jpg").arg(stem).arg(n);
        const QString path = QDir(folder).filePath(name);
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the call fail when the name exists, so testing and claiming it are one
        // step.
        const int fd = open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a taken name leads to the next number; a full disk or missing folder would fail
            // for the others too.
            if (errno == EEXIST) continue;
            throw std::runtime_error(QStringLiteral("Nie można zapisać pliku %1: %2")
                                         .arg(path, QString::fromLocal8Bit(strerror(errno)))
                                         .toStdString());
        }
        QFile file;
        bool ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        // The flush brings out write errors that buffering would hide until the file is closed.
        ok = ok && file.write(jpeg) == jpeg.size() && file.flush();
        // Read before close(), which can reset the error.
        const QString why = file.errorString();
        file.close();
        if (!ok) {
            // Removes the partly written file.
            QFile::remove(path);
            throw std::runtime_error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, why).toStdString());
        }
        return path;
    }
    throw std::runtime_error(QStringLiteral("Nie można zapisać pliku %1: zbyt wiele zdjęć w jednej sekundzie.")
                                 .arg(QDir(folder).filePath(base))
                                 .toStdString());
}
