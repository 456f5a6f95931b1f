/*
 * Creates the settings database under a temporary name, fills it in one transaction and renames it
 * to its final path. createSettingsDatabase controls the sequence; fillDatabase makes the tables
 * and passes the rows from appPropsRow, camPropsRow and the recording profiles to insertRow. A
 * failure at any step surfaces as an exception, after an attempt to remove the partial file. The
 * connection has to be dropped before the file is renamed or removed.
 */
#include "SetupDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>
#include <filesystem>
#include <system_error>

#include "RecordingProfiles.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbConnection.h"
#include "app/settings/uDbErrors.h"
#include "app/settings/uDbSchema.h"
#include "app/settings/uRecProfs.h"
#include "app/settings/uRecordingOutput.h"

namespace {

constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Uses Qt's own file name encoding, so that names with Polish letters mean the same file to Qt and
// to std::filesystem.
std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); }

// Column names cannot be bound as parameters, so they are quoted into the text while the values
// are bound. Both loops walk the same sorted map, which keeps each value at the mark of its
// column.
void insertRow(QSqlDatabase& db, const char* table, const QVariantMap& values) {
    QStringList names, marks;
    for (auto it = values.begin(); it != values.end(); ++it) {
        names << dbschema::quoteIdentifier(it.key());
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(dbschema::quoteIdentifier(table), names.join(", "), marks.join(", ")));
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
}

// Installed application settings; the rest take their column defaults.
QVariantMap appPropsRow() {
    return {
        {appcol::Autostart, false},
        {appcol::Autocap, false},
        {appcol::LimitEnabled, false},
        {appcol::TimeLimitEnabled, true},
        {appcol::TimeLimit, 60},
        {appcol::SizeLimitEnabled, false},
        {appcol::SizeLimit, 100},
        {appcol::AutoFree, true},
        {appcol::HideOnStart, false},
        {appcol::HideShortcut, 0},
        {appcol::PwdProtectionEnabled, false},
        {appcol::PwdProtection, QByteArray()},
        {appcol::Recording, false},
        {appcol::FreeOlderThanEnabled, false},
        {appcol::FreeOlderThan, 30},
        {appcol::MaxLogRecords, 10000},
        {appcol::LastSetCam, 1},
        {appcol::LastView, QString()},
        {appcol::DBProgVer, currentProgramVersionText()},
    };
}

// The sources start empty, and configureDemoCameras relies on that: one non-empty VideoSource or
// AudioSource makes it leave the station alone.
QVariantMap camPropsRow(int id, const QString& recordingFolder) {
    return {
        {camcol::Id, id},
        {camcol::Enabled, false},
        {camcol::VideoEnabled, true},
        {camcol::VideoSource, QString()},
        {camcol::VideoFormat, QString()},
        {camcol::AudioEnabled, false},
        {camcol::AudioSource, QString()},
        {camcol::AudioFormat, QString()},
        {camcol::Recording, false},
        {camcol::RecordingQuality, kDefaultRecordingQuality},
        {camcol::RecordingOutput, recordingFolder},
        {camcol::MotionDetection, true},
        {camcol::MotionDetectionLevel, 30},
        {camcol::Description, QStringLiteral("Kamera %1").arg(id)},
        {camcol::FeASF, 0},
        {camcol::TimeCode, true},
        {camcol::TimeCodePos, 0},
        {camcol::TimeCodeFontName, QStringLiteral("DejaVu Sans")},
        {camcol::TimeCodeFontColor, 0xFFFFFF},
        {camcol::TimeCodeBGColor, 0xC0C0C0},
        {camcol::TimeCodeFontSize, 12},
        {camcol::VoiceDetection, false},
        {camcol::VoiceDetectionLevel, 30},
        {camcol::RecordingContinous, false},
        {camcol::FPS, 0.0},
        {camcol::TimeCodePosX, 8},
        {camcol::TimeCodePosY, 8},
    };
}

// One transaction covers the tables and all rows. An exception skips the commit, and the caller
// then discards the file.
void fillDatabase(QSqlDatabase& db, const QString& recordingFolder) {
    if (!db.transaction()) throw EDatabaseError(db.lastError().text());
    dbschema::createAllTables(db);
    insertRow(db, dbschema::kAppProps, appPropsRow());
    // The demo set-up only updates rows by Id and inserts none, so cameras 1 to 4 must exist from
    // here.
    for (int id = 1; id <= 9; ++id) insertRow(db, dbschema::kCamProps, camPropsRow(id, recordingFolder));
    for (const RecordingProfile& p : installedRecordingProfiles())
        insertRow(db, dbschema::kRecProfs,
                  {{"Name", p.name}, {"Description", p.description}, {"Data", encodeProfileData(p.xml)}});
    if (!db.commit()) throw EDatabaseError(db.lastError().text());
}

}  // namespace

SetupResult createSettingsDatabase(const QString& path, const QString& recordingFolder) {
    std::error_code ec;
    if (std::filesystem::exists(fsPath(path), ec)) return SetupResult::AlreadyPresent;

    // The temporary file sits in the same folder, so the rename stays within one file system. A
    // leftover from an interrupted run is removed first.
    const QString building = path + QStringLiteral(".setup");
    std::filesystem::remove(fsPath(building), ec);
    const QString connection = QStringLiteral("KavroSetup");
    try {
        // db lives only inside the try block: Qt wants no QSqlDatabase object left in use when its
        // connection is removed, on success or failure.
        QSqlDatabase db = dbconnection::open(connection, building, dbconnection::OpenMode::CreateFile);
        // Narrows the mode before any settings are written. The result is not checked here, since
        // the call after closing sets ec anew.
        std::filesystem::permissions(fsPath(building), kOwnerOnly, ec);
        fillDatabase(db, PropsRecordingOutputSetText(recordingFolder));
    } catch (...) {
        dbconnection::remove(connection);
        std::filesystem::remove(fsPath(building), ec);
        throw;
    }
    dbconnection::remove(connection);

    // The rename runs only if the mode could be set, so the final path receives a complete,
    // owner-only file or none. One check of ec then covers both steps.
    std::filesystem::permissions(fsPath(building), kOwnerOnly, ec);
    if (!ec) std::filesystem::rename(fsPath(building), fsPath(path), ec);
    if (ec) {
        // A separate code keeps the cleanup from overwriting ec, which the message below still
        // needs.
        std::error_code ignored;
        std::filesystem::remove(fsPath(building), ignored);
        throw EDatabaseError(QStringLiteral("Nie można utworzyć bazy danych (KavroCCTV.db)\n\r") +
                             dberrors::systemErrorText(ec.value()));
    }
    return SetupResult::Created;
}
