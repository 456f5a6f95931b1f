// Checking a settings database file before it is used, and restoring the last good copy.
//
// Thread: any; each call opens and closes its own connection.
#pragma once

#include <QString>

enum class DatabaseCheck {
    Quick,  // SQLite's quick_check: every start
    Full,   // integrity_check: a backup about to replace the database
};

// Empty when path is a complete settings database (SQLite's check passes and the tables every
// installed file has are there); else the Polish text saying what is wrong. The file must exist and
// be accessible (see dbconnection::accessError).
QString settingsFileProblem(const QString& path, DatabaseCheck check = DatabaseCheck::Quick);

// True when the ".bak" copy of databasePath exists and passes the full check.
bool settingsBackupUsable(const QString& databasePath);

// Replaces a damaged database with its ".bak" copy after the full check: the damaged file is kept
// beside it as "<name>.uszkodzona" for technical support, the copy gets owner-only access. False
// with the reason in *error when the copy is unusable or a file operation fails (the damaged file
// is then back in place).
bool restoreSettingsBackup(const QString& databasePath, QString* error);
