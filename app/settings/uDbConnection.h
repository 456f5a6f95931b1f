// Opening and closing SQLite connections through Qt SQL. Every connection of the process — the main
// window's and each TThreadDB's — is set up here, one at a time under a process-wide lock, because
// registering a connection and loading the driver are not safe to run in parallel. Queries then run
// without the lock, each on its own thread's connection.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <mutex>

namespace dbconnection {

enum class OpenMode {
    ExistingFile,  // the program: the file must exist, SQLite never creates it
    CreateFile,    // kavro-setup only
};

// Held while a connection is registered, opened, closed or removed.
std::mutex& setupLock();

// How long a statement waits for a lock held by another connection before it fails as busy. The
// main window's connection waits briefly, so that a database locked by another process never
// stalls the window (its journal keeps lines until the database answers); workers may wait longer.
inline constexpr int kMainBusyTimeoutMs = 500;
inline constexpr int kWorkerBusyTimeoutMs = 5000;

// Registers the connection under connectionName and opens path. Throws EDatabaseError with the
// Polish text (missing or unwritable file: "Nie można otworzyć bazy danych (KavroCCTV.db)" and the
// reason).
QSqlDatabase open(const QString& connectionName, const QString& path, OpenMode mode = OpenMode::ExistingFile,
                  int busyTimeoutMs = kWorkerBusyTimeoutMs);

// Closes and unregisters the connection. Every QSqlQuery on it must be gone already.
void remove(const QString& connectionName);

// 0 when path is an existing regular file that this process may read and write, in a folder where
// SQLite may create its journal; else the errno value that explains why not.
int accessError(const QString& path);

}  // namespace dbconnection
