/*
 * Owns the main settings connection from opening to closing. OpenSettingsDatabase checks the file,
 * backs it up, connects, upgrades the schema and only then opens the cursors; an exception on the
 * way ends in Close. The table accessors go through cursor(), which throws while nothing is open.
 * ExecStatement and OpenQuery share one QSqlQuery, so running either ends the result set of the
 * one before.
 */
#include "uDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/sys/Folders.h"
#include "uAccessPassword.h"
#include "uCamPropsCalc.h"
#include "uCamPropsColumns.h"
#include "uDatabaseCheck.h"
#include "uDbConnection.h"
#include "uDbErrors.h"
#include "uDbSchema.h"
#include "uDbUpgrade.h"
#include "uDbgLogMemo.h"
#include "uRecProfs.h"
#include "uRecordingOutput.h"

namespace {

// Qt connection names are shared by the whole process, so each object takes its own: Main1, Main2
// and so on.
std::atomic<int> nextMain{1};

constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// encodeName gives the bytes Qt itself uses for file names, so Qt and std::filesystem reach the
// same file.
std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); }

}  // namespace

QString currentProgramVersionText() { return QStringLiteral(KAVRO_VERSION_TEXT); }

QString settingsDatabasePath() {
    return QString::fromStdString(folders::joinPath(folders::commonDataFolder(), "KavroCCTV.db"));
}

QString settingsBackupPath(const QString& databasePath) {
    const QFileInfo fi(databasePath);
    // completeBaseName drops only the last extension: "a.b.db" gives "a.b.bak".
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".bak"));
}

TSettingsDatabase::TSettingsDatabase() : connectionName_(QStringLiteral("Main%1").arg(nextMain.fetch_add(1))) {}

TSettingsDatabase::~TSettingsDatabase() { Close(); }

void TSettingsDatabase::Close() {
    // Cursors and the main query go before the connection, because Qt requires that no query is
    // left on a connection when it is removed.
    camProps_.reset();
    appProps_.reset();
    recProfs_.reset();
    evtLog_.reset();
    dbgLog_.reset();
    scheduler_.reset();
    mainQuery_.reset();
    if (db_.isValid()) {
        // The member is itself a handle to the connection, so it is emptied before the removal. It
        // is invalid afterwards, which makes a second Close skip this block.
        db_ = QSqlDatabase();
        dbconnection::remove(connectionName_);
    }
}

// Proves the file is a complete settings database before anything is written: a damaged or
// foreign file must not overwrite the last good backup.
void TSettingsDatabase::checkFile() {
    const QString problem = settingsFileProblem(path_);
    if (!problem.isEmpty()) throw EDatabaseError(problem);
}

void TSettingsDatabase::writeBackup() {
    const QString backup = settingsBackupPath(path_);
    std::error_code ec;
    std::filesystem::copy_file(fsPath(path_), fsPath(backup), std::filesystem::copy_options::overwrite_existing, ec);
    // Runs only after a successful copy, so the single test below covers both steps and ec holds
    // the error of the one that failed.
    if (!ec) std::filesystem::permissions(fsPath(backup), kOwnerOnly, ec);
    if (ec)
        throw EDatabaseError(
            QStringLiteral("Nie można utworzyć kopii bazy danych (%1)\n\r").arg(QFileInfo(backup).fileName()) +
            dberrors::systemErrorText(ec.value()));
    // The settings hold passwords: keep the file itself private too (best effort).
    std::filesystem::permissions(fsPath(path_), kOwnerOnly, ec);
}

void TSettingsDatabase::OpenSettingsDatabase(const QString& path, const QString& versionText) {
    Close();
    path_ = path;
    try {
        std::error_code ec;
        // The result is not looked at: a leftover file that cannot be deleted does not stop the
        // opening.
        std::filesystem::remove(fsPath(path_ + QStringLiteral(".tmp")), ec);
        checkFile();
        // Copied before the main connection exists and before the upgrade, so the backup holds the
        // settings as they were before this start changed them.
        writeBackup();
        db_ = dbconnection::open(connectionName_, path_, dbconnection::OpenMode::ExistingFile,
                                 dbconnection::kMainBusyTimeoutMs);
        // Must exist before openCursors, which creates missing indexes through ExecStatement.
        mainQuery_.emplace(db_);
        // Comes before the cursors, since the upgrade is what creates DbgLog and Scheduler in a
        // file without them.
        if (dbupgrade::isUpgradeNeeded(db_, versionText)) dbupgrade::upgrade(db_, versionText);
        openCursors();
        convertPlainAccessPassword(AppProps());
    } catch (...) {
        // Drops whatever was opened so far, so the caller catches the exception with the object
        // closed and can try again.
        Close();
        throw;
    }
}

// Works in three passes: build the cursors, attach calculated fields, setter and codec and add the
// log indexes, then open. The rows are therefore first read with everything attached.
void TSettingsDatabase::openCursors() {
    appProps_ = std::make_unique<TSettingsTable>(db_, dbschema::kAppProps);
    camProps_ = std::make_unique<TSettingsTable>(db_, dbschema::kCamProps, camcol::Id);
    recProfs_ = std::make_unique<TSettingsTable>(db_, dbschema::kRecProfs, QStringLiteral("ID"));
    evtLog_ = std::make_unique<TSettingsTable>(db_, dbschema::kEvtLog, QStringLiteral("TimeN"));
    dbgLog_ = std::make_unique<TSettingsTable>(db_, dbschema::kDbgLog, QStringLiteral("TimeN"));
    scheduler_ = std::make_unique<TSettingsTable>(db_, dbschema::kScheduler);

    camProps_->addCalculatedField(QStringLiteral("MMSURL"),
                                  [](const TSettingsTable& t) { return calcMMSURL(t.fieldValue(camcol::Id).toInt()); });
    camProps_->addCalculatedField(QStringLiteral("FTPUploadSummary"), [](const TSettingsTable& t) {
        return calcFTPUploadSummary(t.fieldValue(camcol::FTPUploadHost).toString(),
                                    t.fieldValue(camcol::FTPUploadPath).toString(),
                                    t.fieldValue(camcol::FTPUploadFile).toString());
    });
    camProps_->addCalculatedField(QStringLiteral("EMailSendSummary"), [](const TSettingsTable& t) {
        return calcEMailSendSummary(t.fieldValue(camcol::EMailSendEmail).toString());
    });
    // NULL passes through as it is; toString would turn it into an empty string and lose the
    // difference.
    camProps_->setFieldSetter(camcol::RecordingOutput, [](const QVariant& v) -> QVariant {
        return v.isNull() ? v : QVariant(PropsRecordingOutputSetText(v.toString()));
    });
    // The first function runs on writing and the second on reading, so callers handle plain text
    // while the column holds the compressed bytes.
    dbgLog_->setFieldCodec(QStringLiteral("Events"),
                           {[](const QVariant& v) -> QVariant { return compressDbgLogMemo(v.toString()); },
                            [](const QVariant& v) -> QVariant { return decompressDbgLogMemo(v.toByteArray()); }});

    // Only the indexes of the two log tables are handled here; an index that already exists is
    // left alone.
    for (const dbschema::Index& i : dbschema::indexes()) {
        const QString table = QString::fromLatin1(i.table);
        if (table != QLatin1String(dbschema::kDbgLog) && table != QLatin1String(dbschema::kEvtLog)) continue;
        if (!dbschema::hasIndex(db_, i.name)) ExecStatement(dbschema::createIndexSql(i));
    }

    appProps_->open();
    camProps_->open();
    recProfs_->open();
    evtLog_->open();
    dbgLog_->open();
    scheduler_->open();
}

QSqlQuery& TSettingsDatabase::MainQuery() {
    if (!mainQuery_) throw EDatabaseError(QStringLiteral("Baza danych nie jest otwarta."));
    return *mainQuery_;
}

void TSettingsDatabase::ExecStatement(const QString& sql, const QVariantList& params) {
    QSqlQuery& q = MainQuery();
    q.finish();
    if (!q.prepare(sql)) throw EDatabaseError(q.lastError().text());
    // Values are bound by position, so params must follow the order of the "?" marks in sql.
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    // Releases the statement at once, so it does not keep a lock on the database file.
    q.finish();
}

// The result is the shared main query, not a copy: read the rows needed before the next
// ExecStatement or OpenQuery. Call next() to reach the first row.
QSqlQuery& TSettingsDatabase::OpenQuery(const QString& sql, const QVariantList& params) {
    QSqlQuery& q = MainQuery();
    q.finish();
    if (!q.prepare(sql)) throw EDatabaseError(q.lastError().text());
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    return q;
}

void TSettingsDatabase::SetFieldValue(TSettingsTable& table, const QString& field, const QVariant& value) {
    table.setFieldValue(field, value);
}

TSettingsTable& TSettingsDatabase::cursor(std::unique_ptr<TSettingsTable>& c) {
    if (!c || !c->isOpen()) throw EDatabaseError(QStringLiteral("Baza danych nie jest otwarta."));
    return *c;
}

TSettingsTable& TSettingsDatabase::CamProps() { return cursor(camProps_); }
TSettingsTable& TSettingsDatabase::AppProps() { return cursor(appProps_); }
TSettingsTable& TSettingsDatabase::RecProfs() { return cursor(recProfs_); }
TSettingsTable& TSettingsDatabase::EvtLog() { return cursor(evtLog_); }
TSettingsTable& TSettingsDatabase::DbgLog() { return cursor(dbgLog_); }
TSettingsTable& TSettingsDatabase::Scheduler() { return cursor(scheduler_); }

QString TSettingsDatabase::ReadRecordingProfile() {
    TSettingsTable& profs = RecProfs();
    const QVariant quality = CamProps().fieldValue(camcol::RecordingQuality);
    // Takes the filter off on each way out, exceptions included. The return value is built before
    // this destructor runs, so the profile is still read from the filtered row. The catch is
    // needed because an exception leaving a destructor ends the program.
    struct FilterOff {
        TSettingsTable& t;
        ~FilterOff() {
            try {
                t.setFiltered(false);
            } catch (const EDatabaseError&) {
                // The cursor keeps its filtered row list; the next refresh repairs it.
            }
        }
    } off{profs};
    profs.setFilter(QStringLiteral("ID = ?"), {quality.toLongLong()});
    profs.setFiltered(true);
    // A NULL quality was bound as 0 above, so without the isNull test a profile with ID 0 would be
    // taken for it.
    if (quality.isNull() || profs.recordCount() != 1) return {};
    return decodeProfileData(profs.fieldValue(QStringLiteral("Data")).toByteArray());
}

// A table that already has a row is left untouched, so a repeated call adds nothing.
void TSettingsDatabase::SeedEmptyTables(const QString& recordingFolder) {
    TSettingsTable& app = AppProps();
    if (app.isEmpty()) app.append();
    TSettingsTable& cams = CamProps();
    if (cams.isEmpty()) {
        const QString folder = recordingFolder.isEmpty() ? QStringLiteral("/") : recordingFolder;
        // Ids are given explicitly: the auto-increment counter may be past 9 after earlier deletes.
        for (int id = 1; id <= 9; ++id) cams.append({{camcol::Id, id}, {camcol::RecordingOutput, folder}});
        // The current row is the current camera, so the cursor goes back to the first one after
        // the appends.
        cams.first();
    }
}
