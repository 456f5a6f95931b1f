// The main connection to the settings database: opening with backup and upgrade, the table
// cursors of the main window, the main query and the program's way of changing a setting.
//
// Thread: main thread only — the connection, its cursors and the main query belong to the thread
// that called OpenSettingsDatabase. Workers use TThreadDB.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

#include "uSettingsTable.h"

// "major.minor.release.build" of this program, written to AppProps.DBProgVer.
QString currentProgramVersionText();
// <common data folder>/KavroCCTV.db
QString settingsDatabasePath();
// The database path with its extension replaced by ".bak".
QString settingsBackupPath(const QString& databasePath);

class TSettingsDatabase {
public:
    TSettingsDatabase();
    ~TSettingsDatabase();
    TSettingsDatabase(const TSettingsDatabase&) = delete;
    TSettingsDatabase& operator=(const TSettingsDatabase&) = delete;

    // Deletes "<path>.tmp", checks the file (missing, unwritable, damaged or incomplete files stop
    // here with a Polish message and nothing is written), copies it to the ".bak" file (owner-only
    // access), upgrades it when DBProgVer differs from versionText, opens every cursor and turns a
    // plain access password into its hash. Throws EDatabaseError; the connection is then closed.
    void OpenSettingsDatabase(const QString& path, const QString& versionText = currentProgramVersionText());
    void Close();
    bool isOpen() const { return db_.isOpen(); }
    const QString& databasePath() const { return path_; }
    QSqlDatabase connection() const { return db_; }

    // The main query: every SQL read and statement of the main window runs on it.
    QSqlQuery& MainQuery();
    // Runs sql as a statement with its values bound to the "?" placeholders. Throws EDatabaseError.
    void ExecStatement(const QString& sql, const QVariantList& params = {});
    // Runs a SELECT on the main query and returns it positioned before the first row.
    QSqlQuery& OpenQuery(const QString& sql, const QVariantList& params = {});

    // Edit, assign and post at once: every change the program makes to a setting.
    void SetFieldValue(TSettingsTable& table, const QString& field, const QVariant& value);

    // The cursors; the current CamProps row is the current camera. Throw when not open.
    TSettingsTable& CamProps();
    TSettingsTable& AppProps();
    TSettingsTable& RecProfs();
    TSettingsTable& EvtLog();
    TSettingsTable& DbgLog();
    TSettingsTable& Scheduler();

    // The profile text of the current camera's RecordingQuality; empty when no single RecProfs row
    // has that ID.
    QString ReadRecordingProfile();

    // An empty AppProps gets one row of defaults; an empty CamProps nine rows, Id 1 to 9, whose
    // RecordingOutput is recordingFolder ("/" when empty).
    void SeedEmptyTables(const QString& recordingFolder);

private:
    TSettingsTable& cursor(std::unique_ptr<TSettingsTable>& c);
    void checkFile();
    void writeBackup();
    void openCursors();

    QString connectionName_;
    QString path_;
    QSqlDatabase db_;
    std::optional<QSqlQuery> mainQuery_;
    std::unique_ptr<TSettingsTable> camProps_, appProps_, recProfs_, evtLog_, dbgLog_, scheduler_;
};
