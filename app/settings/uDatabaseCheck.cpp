/*
 * Decides whether a file is a usable settings database and puts the backup in place of a damaged
 * one. settingsFileProblem opens the file on a connection of its own and returns a message, empty
 * when nothing is wrong. settingsBackupUsable applies the stricter form of that check to the
 * backup, and restoreSettingsBackup touches no file until it has passed.
 */
#include "uDatabaseCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "uDatabase.h"
#include "uDbConnection.h"
#include "uDbErrors.h"
#include "uDbSchema.h"

namespace {

// A separate name for each check keeps it from replacing another connection that is in use.
std::atomic<int> nextCheck{1};

// The tables every installed file has; DbgLog and Scheduler are created by the upgrade instead.
constexpr const char* kRequiredTables[] = {dbschema::kCamProps, dbschema::kAppProps, dbschema::kRecProfs,
                                           dbschema::kEvtLog};

std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); }

QString damagedDatabase(const QString& engineText) {
    return QStringLiteral("Plik bazy danych (KavroCCTV.db) jest uszkodzony lub nie jest bazą danych programu.\n\r") +
           engineText;
}

}  // namespace

QString settingsFileProblem(const QString& path, DatabaseCheck check) {
    const QString connection = QStringLiteral("Check%1").arg(nextCheck.fetch_add(1));
    QString problem;
    try {
        QSqlDatabase db = dbconnection::open(connection, path);
        QSqlQuery q(db);
        // In SQLite quick_check leaves out comparing index contents with their tables, which makes
        // it faster than integrity_check.
        const QString pragma = check == DatabaseCheck::Full ? QStringLiteral("PRAGMA integrity_check")
                                                            : QStringLiteral("PRAGMA quick_check");
        if (!q.exec(pragma)) {
            problem = damagedDatabase(q.lastError().text());
        } else if (q.next() && q.value(0).toString() != QStringLiteral("ok")) {
            problem = damagedDatabase(q.value(0).toString());
        } else {
            q.finish();
            for (const char* table : kRequiredTables)
                if (!dbschema::hasTable(db, table)) {
                    problem =
                        QStringLiteral("Baza danych (KavroCCTV.db) jest niekompletna: brak tabeli \"%1\".").arg(table);
                    break;
                }
        }
    } catch (const EDatabaseError& e) {
        // A failure to open is recognised by the start of its Polish text and passed on unchanged.
        // If that wording changes where it is thrown, this test must change too, or such a failure
        // is reported as damage.
        problem =
            e.message().startsWith(QStringLiteral("Nie można otworzyć")) ? e.message() : damagedDatabase(e.message());
    }
    // Stands after the try block so that db and q are already destroyed, and so that it also runs
    // after a caught error.
    dbconnection::remove(connection);
    return problem;
}

bool settingsBackupUsable(const QString& databasePath) {
    const QString backup = settingsBackupPath(databasePath);
    // The cheap tests come first; the full check reads the whole file.
    return QFileInfo(backup).isFile() && dbconnection::accessError(backup) == 0 &&
           settingsFileProblem(backup, DatabaseCheck::Full).isEmpty();
}

bool restoreSettingsBackup(const QString& databasePath, QString* error) {
    const QString backup = settingsBackupPath(databasePath);
    if (!settingsBackupUsable(databasePath)) {
        if (error)
            *error = QStringLiteral("Kopia bazy danych (%1) jest niedostępna lub uszkodzona.")
                         .arg(QFileInfo(backup).fileName());
        return false;
    }
    const QString damaged = databasePath + QStringLiteral(".uszkodzona");
    std::error_code ec;
    std::filesystem::remove(fsPath(damaged), ec);
    // Renaming keeps the damaged file and frees its name, which copy_file needs because it fails
    // here when the target exists. The error of the remove above is overwritten by this call.
    std::filesystem::rename(fsPath(databasePath), fsPath(damaged), ec);
    if (!ec) {
        std::filesystem::copy_file(fsPath(backup), fsPath(databasePath), ec);
        if (!ec)
            std::filesystem::permissions(fsPath(databasePath),
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
        if (ec) {
            // Undoing uses its own error code, so ec still holds the original cause for the
            // message below. The partial copy is removed before the damaged file gets its name
            // back.
            std::error_code ignored;
            std::filesystem::remove(fsPath(databasePath), ignored);
            std::filesystem::rename(fsPath(damaged), fsPath(databasePath), ignored);
        }
    }
    if (ec) {
        if (error)
            *error =
                QStringLiteral("Nie można przywrócić kopii bazy danych (%1)\n\r").arg(QFileInfo(backup).fileName()) +
                dberrors::systemErrorText(ec.value());
        return false;
    }
    return true;
}
