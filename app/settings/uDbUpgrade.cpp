/*
 * Adds to an older file whatever the model has gained and stamps it with the given version text,
 * all in one transaction. The arrays name which columns may be absent, while their types and
 * defaults come from dbschema. Each structural step inspects the live file before changing it, so
 * a repeated run finds nothing to add. Order matters: DbgLog must exist before its later columns
 * are added, and DBProgVer before storeVersion writes to it.
 */
#include "uDbUpgrade.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "uCamPropsColumns.h"
#include "uDbErrors.h"
#include "uDbSchema.h"

namespace dbupgrade {
namespace {

using dbschema::quoteIdentifier;

// Columns that older files may lack, in the order they are added, spelled as they are created.
const QString kCamPropsAdded[] = {
    camcol::IPCamURL,
    camcol::IPCamUser,
    camcol::IPCamPass,
    camcol::IPCamMaxBitrate,
    camcol::TimeCodePosX,
    camcol::TimeCodePosY,
    camcol::Storing,
    camcol::Streaming,
    camcol::FeAsfPla,
    camcol::AnalogVideoStandard,
    camcol::FTPUpload,
    camcol::FTPUploadHost,
    camcol::FTPUploadPath,
    camcol::FTPUploadFile,
    camcol::FTPUploadUser,
    camcol::FTPUploadPass,
    camcol::FTPUploadFreq,
    camcol::FTPUploadBack,
    camcol::EMailSend,
    camcol::EMailSendEmail,
    camcol::EMailSendHost,
    camcol::EMailSendUser,
    camcol::EMailSendPass,
    camcol::EMailSendPort,
    camcol::EMailSendFreq,
    camcol::EMailSendAgre,
    camcol::VideoPreview,
    camcol::AudioPreview,
    camcol::AudioPreviewLevel,
    camcol::DetSignalVisual,
    camcol::DetSignalVisualColor,
    camcol::DetSignalAudio,
    camcol::DetSignalAudioSound,
    camcol::ControlLens,
    camcol::ControlPTZ,
    camcol::ControlExposure,
    camcol::ControlIris,
    camcol::ControlFocus,
    camcol::ControlExposureAuto,
    camcol::ControlIrisAuto,
    camcol::ControlFocusAuto,
    camcol::AspectRatio,
};

// SQLite appends added columns at the end, so an upgraded table can hold them in another order
// than a new file does; read them by name, not by position.
const QString kAppPropsAdded[] = {
    appcol::PosX,
    appcol::PosY,
    appcol::PosW,
    appcol::PosH,
    appcol::STAYONTOP,
    QStringLiteral("SCHEDCAP"),  // created in capitals; addressed as SchedCap
    appcol::DISABLEAudioPrev,
    appcol::USEEXTERNALCODECS,
    appcol::COMPACTSTYLE,
    appcol::ENABLEAERO,
    appcol::DBProgVer,
    appcol::PlayVideoFormat,
    appcol::DISABLEVMR9,
};

// The columns a missing DbgLog is created with; kDbgLogAdded supplies the other two in a later
// step, which also serves files whose DbgLog has only these.
const QString kDbgLogFirst[] = {QStringLiteral("CamID"), QStringLiteral("Events")};
const QString kDbgLogAdded[] = {QStringLiteral("TimeN"), QStringLiteral("Caption")};

// Within an upgrade step, this exception is what leads to the rollback in upgrade.
[[noreturn]] void fail(const QString& engineText) {
    throw EDatabaseError(QStringLiteral("Nie można uaktualnić bazy danych (KavroCCTV.db)\n\r") + engineText);
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) fail(q.lastError().text());
}

template <size_t N>
void addMissingColumns(QSqlDatabase& db, const char* table, const QString (&names)[N]) {
    for (const QString& column : names) {
        // Only the name is compared: an existing column keeps its type and default even where the
        // model differs.
        if (dbschema::hasColumn(db, table, column)) continue;
        // Must not be nullptr, so a name added to a list also needs its entry in dbschema. For
        // Storing the statement becomes ALTER TABLE "CamProps" ADD COLUMN "Storing" LOGICAL
        // DEFAULT 1.
        const dbschema::Column* def = dbschema::findColumn(table, column);
        exec(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                     .arg(quoteIdentifier(table), dbschema::columnDefinition(*def, column)));
    }
}

// A table that exists is left as it is, even when it lacks some of the names.
template <size_t N>
void createTableIfMissing(QSqlDatabase& db, const char* table, const QString (&names)[N]) {
    if (dbschema::hasTable(db, table)) return;
    QStringList defs;
    for (const QString& name : names) defs << dbschema::columnDefinition(*dbschema::findColumn(table, name));
    exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table), defs.join(", ")));
}

void createSchedulerIfMissing(QSqlDatabase& db) {
    if (!dbschema::hasTable(db, dbschema::kScheduler))
        exec(db, dbschema::createTableSql(*dbschema::findTable(dbschema::kScheduler)));
}

// Older files call the frame-rate column IPCamMaxFps; its values stay under the name FPS.
void renameFrameRateColumn(QSqlDatabase& db) {
    const QString table = dbschema::kCamProps;
    // Both names are looked up before anything changes. A table that has only FPS matches no
    // branch below and stays untouched.
    const bool oldName = dbschema::hasColumn(db, table, QStringLiteral("IPCamMaxFps"));
    const bool newName = dbschema::hasColumn(db, table, camcol::FPS);
    if (oldName && !newName) {
        exec(db, QStringLiteral("ALTER TABLE \"CamProps\" RENAME COLUMN \"IPCamMaxFps\" TO \"FPS\""));
    } else if (oldName && newName) {
        // Both present (a file edited by hand): keep the old values where FPS has none.
        exec(db, QStringLiteral("UPDATE \"CamProps\" SET \"FPS\" = \"IPCamMaxFps\" WHERE \"FPS\" IS NULL"));
        // Must follow the copy, or the old values would be lost. A row with FPS 25 and IPCamMaxFps
        // 10 keeps 25; one with FPS NULL takes 10.
        exec(db, QStringLiteral("ALTER TABLE \"CamProps\" DROP COLUMN \"IPCamMaxFps\""));
    } else if (!newName) {
        // Neither name exists: FPS has no default in the model, so existing rows start with NULL.
        const dbschema::Column* def = dbschema::findColumn(table, camcol::FPS);
        exec(db, QStringLiteral("ALTER TABLE \"CamProps\" ADD COLUMN ") + dbschema::columnDefinition(*def));
    }
}

// Writes every row, as there is no WHERE. On an empty table the update succeeds but stores
// nothing, and isUpgradeNeeded then stays true for a non-empty versionText.
void storeVersion(QSqlDatabase& db, const QString& versionText) {
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("UPDATE \"AppProps\" SET \"DBProgVer\" = ?"))) fail(q.lastError().text());
    q.addBindValue(versionText);
    if (!q.exec()) fail(q.lastError().text());
}

}  // namespace

bool isUpgradeNeeded(const QSqlDatabase& db, const QString& versionText) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT * FROM \"AppProps\""))) throw EDatabaseError(q.lastError().text());
    // The record describes the result's columns even when the table has no rows, so a missing
    // column can be told from a missing value.
    const int field = q.record().indexOf(appcol::DBProgVer);
    if (field < 0) return true;
    // No row and a NULL both count as empty text. The comparison is for equality, not order, so a
    // file stamped 2.0 also needs an upgrade when versionText is 1.9.
    const QString stored = q.next() ? q.value(field).toString() : QString();
    return stored != versionText;
}

void upgrade(QSqlDatabase& db, const QString& versionText) {
    // SQLite includes CREATE and ALTER TABLE in a transaction, so a rollback undoes structural
    // changes along with the data.
    if (!db.transaction()) fail(db.lastError().text());
    try {
        addMissingColumns(db, dbschema::kCamProps, kCamPropsAdded);
        renameFrameRateColumn(db);
        createTableIfMissing(db, dbschema::kDbgLog, kDbgLogFirst);
        addMissingColumns(db, dbschema::kAppProps, kAppPropsAdded);
        createSchedulerIfMissing(db);
        addMissingColumns(db, dbschema::kDbgLog, kDbgLogAdded);
        storeVersion(db, versionText);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // Taken before the rollback, which may replace the connection's last error.
        const QString text = db.lastError().text();
        db.rollback();
        fail(text);
    }
}

}  // namespace dbupgrade
