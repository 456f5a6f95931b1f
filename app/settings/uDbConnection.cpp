/*
 * Turns a file path into an open, registered SQLite connection and later unregisters it, both
 * under one process-wide mutex. For an existing file the access probe runs first, so a missing or
 * unwritable file is reported with its errno reason before the connection name is registered. An
 * open that throws leaves nothing registered, so only a successful one needs the matching remove.
 */
#include "uDbConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <cerrno>

#include "uDbErrors.h"

namespace dbconnection {

std::mutex& setupLock() {
    static std::mutex lock;
    return lock;
}

int accessError(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (::access(p.constData(), R_OK | W_OK) != 0) return errno;
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(dir.constData(), W_OK | X_OK) != 0) return errno;
    return 0;
}

QSqlDatabase open(const QString& connectionName, const QString& path, OpenMode mode, int busyTimeoutMs) {
    if (mode == OpenMode::ExistingFile) {
        if (int err = accessError(path)) throw EDatabaseError(dberrors::cannotOpenDatabase(err));
    }
    // A URI lets "mode=rw" forbid SQLite to create a missing file; the path is percent-encoded,
    // so spaces, "?" and "#" in folder names are safe.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        (mode == OpenMode::ExistingFile ? "?mode=rw" : "?mode=rwc");
    std::lock_guard guard(setupLock());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        const QString text = db.lastError().text();
        // Assigning an empty handle lets go of the connection, because removeDatabase warns when a
        // handle still refers to the name. The error text is copied first, as it is reached
        // through this handle.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw EDatabaseError(QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\r") + text);
    }
    return db;
}

void remove(const QString& connectionName) {
    std::lock_guard guard(setupLock());
    {
        // The inner scope destroys this handle before removeDatabase runs; false stops the lookup
        // from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

}  // namespace dbconnection
