/*
 * Holds the structure of the settings database as constant arrays and renders entries of them as
 * SQL. Creating a file walks all tables and then all indexes, while the upgrade looks up single
 * columns with findColumn; both go through columnDefinition, so an added column gets the type and
 * default it has in a new file. Names placed into the generated statements pass through
 * quoteIdentifier. The has... functions and columnNames ask the live file on the caller's
 * connection and do not consult the arrays.
 */
#include "uDbSchema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "uDbErrors.h"

namespace dbschema {
namespace {

using T = ColType;

// The default is pasted into the SQL as it stands, so a text default carries its own single
// quotes: 'obraz.jpg' gives DEFAULT 'obraz.jpg'. When the upgrade adds a column from here, rows
// already in the file read the default too: Storing is 1 for them, whereas IPCamURL, having none,
// is NULL.
constexpr Column kCamPropsColumns[] = {
    {"Id", T::AutoInc, 0, nullptr},
    {"Enabled", T::Boolean, 0, nullptr},
    {"VideoEnabled", T::Boolean, 0, nullptr},
    {"VideoSource", T::String, 80, nullptr},
    {"VideoFormat", T::String, 80, nullptr},
    {"AudioEnabled", T::Boolean, 0, nullptr},
    {"AudioSource", T::String, 80, nullptr},
    {"AudioFormat", T::String, 80, nullptr},
    {"Recording", T::Boolean, 0, nullptr},
    {"RecordingQuality", T::Integer, 0, nullptr},
    {"RecordingOutput", T::String, 260, nullptr},
    {"MotionDetection", T::Boolean, 0, nullptr},
    {"MotionDetectionLevel", T::Integer, 0, nullptr},
    {"Description", T::String, 200, nullptr},
    {"FeASF", T::Integer, 0, nullptr},
    {"TimeCode", T::Boolean, 0, nullptr},
    {"TimeCodePos", T::Integer, 0, nullptr},
    {"TimeCodeFontName", T::String, 20, nullptr},
    {"TimeCodeFontColor", T::Integer, 0, nullptr},
    {"TimeCodeBGColor", T::Integer, 0, nullptr},
    {"TimeCodeFontSize", T::Integer, 0, nullptr},
    {"VoiceDetection", T::Boolean, 0, nullptr},
    {"VoiceDetectionLevel", T::Integer, 0, nullptr},
    {"RecordingContinous", T::Boolean, 0, nullptr},
    {"IPCamURL", T::String, 260, nullptr},
    {"IPCamUser", T::String, 40, nullptr},
    {"IPCamPass", T::String, 20, nullptr},
    {"IPCamMaxBitrate", T::Integer, 0, "0"},
    {"FPS", T::Float, 0, nullptr},
    {"Storing", T::Boolean, 0, "1"},
    {"Streaming", T::Boolean, 0, "0"},
    {"TimeCodePosX", T::Integer, 0, "0"},
    {"TimeCodePosY", T::Integer, 0, "0"},
    {"FeAsfPla", T::Integer, 0, "0"},
    {"AnalogVideoStandard", T::Integer, 0, "0"},
    {"FTPUpload", T::Boolean, 0, "0"},
    {"FTPUploadHost", T::String, 260, nullptr},
    {"FTPUploadPath", T::String, 260, "'/'"},
    {"FTPUploadFile", T::String, 260, "'obraz.jpg'"},
    {"FTPUploadUser", T::String, 40, nullptr},
    {"FTPUploadPass", T::String, 20, nullptr},
    {"FTPUploadFreq", T::Float, 0, "1"},
    {"FTPUploadBack", T::Integer, 0, "0"},
    {"EMailSend", T::Boolean, 0, "0"},
    {"EMailSendEmail", T::String, 100, nullptr},
    {"EMailSendHost", T::String, 260, nullptr},
    {"EMailSendUser", T::String, 40, nullptr},
    {"EMailSendPass", T::String, 20, nullptr},
    {"EMailSendPort", T::Integer, 0, "25"},
    {"EMailSendFreq", T::Float, 0, "1"},
    {"EMailSendAgre", T::Integer, 0, "0"},
    {"VideoPreview", T::Boolean, 0, "1"},
    {"AudioPreview", T::Boolean, 0, "0"},
    {"AudioPreviewLevel", T::Integer, 0, "-7000"},
    {"DetSignalVisual", T::Boolean, 0, "1"},
    {"DetSignalVisualColor", T::Integer, 0, "65535"},
    {"DetSignalAudio", T::Boolean, 0, "0"},
    {"DetSignalAudioSound", T::String, 260, "'SystemAsterisk'"},
    {"ControlExposure", T::Integer, 0, nullptr},
    {"ControlIris", T::Integer, 0, nullptr},
    {"ControlFocus", T::Integer, 0, nullptr},
    {"ControlExposureAuto", T::Boolean, 0, "1"},
    {"ControlIrisAuto", T::Boolean, 0, "1"},
    {"ControlFocusAuto", T::Boolean, 0, "1"},
    {"ControlLens", T::Boolean, 0, "0"},
    {"ControlPTZ", T::Integer, 0, "3"},
    {"AspectRatio", T::Float, 0, "0"},
};

// The table has no key column, and the version update in the upgrade addresses it without a WHERE.
// Spelling differences such as SCHEDCAP for SchedCap still find their entry, because findColumn
// ignores case.
constexpr Column kAppPropsColumns[] = {
    {"Autostart", T::Boolean, 0, nullptr},
    {"Autocap", T::Boolean, 0, nullptr},
    {"LimitEnabled", T::Boolean, 0, nullptr},
    {"TimeLimitEnabled", T::Boolean, 0, nullptr},
    {"TimeLimit", T::Integer, 0, nullptr},
    {"SizeLimitEnabled", T::Boolean, 0, nullptr},
    {"SizeLimit", T::Integer, 0, nullptr},
    {"AutoFree", T::Boolean, 0, nullptr},
    {"HideOnStart", T::Boolean, 0, nullptr},
    {"HideShortcut", T::Integer, 0, nullptr},
    {"PwdProtectionEnabled", T::Boolean, 0, nullptr},
    {"PwdProtection", T::Blob, 0, nullptr},
    {"Recording", T::Boolean, 0, nullptr},
    {"FreeOlderThanEnabled", T::Boolean, 0, nullptr},
    {"FreeOlderThan", T::Integer, 0, nullptr},
    {"MaxLogRecords", T::Integer, 0, nullptr},
    {"LastSetCam", T::Integer, 0, nullptr},
    {"LastView", T::String, 20, nullptr},
    {"PosX", T::Integer, 0, "0"},
    {"PosY", T::Integer, 0, "0"},
    {"PosW", T::Integer, 0, "0"},
    {"PosH", T::Integer, 0, "0"},
    {"STAYONTOP", T::Boolean, 0, "0"},
    {"COMPACTSTYLE", T::Boolean, 0, "0"},
    {"ENABLEAERO", T::Boolean, 0, "0"},
    {"DISABLEVMR9", T::Boolean, 0, "0"},
    {"SchedCap", T::Boolean, 0, "1"},
    {"DISABLEAudioPrev", T::Boolean, 0, "0"},
    {"USEEXTERNALCODECS", T::Boolean, 0, "0"},
    {"DBProgVer", T::String, 60, nullptr},
    {"PlayVideoFormat", T::Integer, 0, "0"},
};

// AUTOINCREMENT keeps SQLite from giving the ID of a deleted row to a later one.
constexpr Column kRecProfsColumns[] = {
    {"ID", T::AutoInc, 0, nullptr},
    {"Name", T::String, 100, nullptr},
    {"Description", T::String, 100, nullptr},
    {"Data", T::Blob, 0, nullptr},
};

// Rows are appended by position: the order is part of the format. The sixth column is the
// event's number (every caller passes 0).
constexpr Column kEvtLogColumns[] = {
    {"CamID", T::Integer, 0, nullptr}, {"TimeN", T::DateTime, 0, nullptr},    {"TypeE", T::Integer, 0, nullptr},
    {"Text", T::String, 255, nullptr}, {"FilePath", T::String, 260, nullptr}, {"EvtNumber", T::LargeInt, 0, nullptr},
};

// A table created by the upgrade starts with CamID and Events and then gains TimeN and Caption,
// which ends in this same order. Keep the two in step when changing either.
constexpr Column kDbgLogColumns[] = {
    {"CamID", T::Integer, 0, nullptr},
    {"Events", T::Memo, 0, nullptr},
    {"TimeN", T::DateTime, 0, nullptr},
    {"Caption", T::String, 255, nullptr},
};

// ID is ordinary text here, with neither a primary key nor an index, so SQLite itself does not
// enforce that it is unique.
constexpr Column kSchedulerColumns[] = {
    {"ID", T::Guid, 0, nullptr},
    {"Start", T::DateTime, 0, nullptr},
    {"Finish", T::DateTime, 0, nullptr},
    {"EventType", T::Integer, 0, nullptr},
    {"Options", T::Integer, 0, nullptr},
    {"RecurrenceIndex", T::Integer, 0, nullptr},
    {"RecurrenceInfo", T::Blob, 0, nullptr},
    {"ParentID", T::Guid, 0, nullptr},
    {"Caption", T::String, 255, nullptr},
    {"ResourceID", T::Blob, 0, nullptr},
    {"Location", T::String, 255, nullptr},
    {"Message", T::String, 255, nullptr},
    {"ReminderDate", T::DateTime, 0, nullptr},
    {"ReminderMinutes", T::Integer, 0, nullptr},
    {"State", T::Integer, 0, nullptr},
    {"LabelColor", T::Integer, 0, nullptr},
    {"ActualStart", T::DateTime, 0, nullptr},
    {"ActualFinish", T::DateTime, 0, nullptr},
    {"SyncIDField", T::String, 255, nullptr},
};

// The spans point into the constant arrays above, which live as long as the program, so pointers
// handed out by findTable and findColumn stay valid. A table missing from this list is neither
// created nor found.
constexpr Table kTables[] = {
    {kCamProps, kCamPropsColumns}, {kAppProps, kAppPropsColumns}, {kRecProfs, kRecProfsColumns},
    {kEvtLog, kEvtLogColumns},     {kDbgLog, kDbgLogColumns},     {kScheduler, kSchedulerColumns},
};

// SQLite index names are global to the file, so the event log's index cannot also be "ByTime".
constexpr Index kIndexes[] = {
    {"CamNo", kCamProps, "Id", true},
    {"IndexName", kRecProfs, "ID", true},
    {"EvtByTime", kEvtLog, "TimeN", false},
    {"ByTime", kDbgLog, "TimeN", false},
};

// Read the text before the same query executes anything else, since a new statement replaces its
// error.
QString lastError(const QSqlQuery& q) { return q.lastError().text(); }

}  // namespace

std::span<const Table> tables() { return kTables; }
std::span<const Index> indexes() { return kIndexes; }

const Table* findTable(const QString& name) {
    for (const Table& t : kTables)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// An unknown table and an unknown column give the same nullptr. The upgrade dereferences the
// result directly, so each name in its lists needs an entry in the arrays above.
const Column* findColumn(const QString& table, const QString& column) {
    const Table* t = findTable(table);
    if (!t) return nullptr;
    for (const Column& c : t->columns)
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// SQLite derives the affinity of a column from parts of these names: INT in LARGEINT makes it
// integer, CHAR makes it text and FLOA makes it real. LOGICAL, DATETIME, MEMO and GUID match none
// and get numeric affinity, which leaves text that is not a number unchanged and never converts a
// BLOB value. The length in VARCHAR(80) is not enforced by SQLite.
QString sqlType(const Column& c) {
    switch (c.type) {
        case T::Integer:
            return QStringLiteral("INTEGER");
        case T::Boolean:
            return QStringLiteral("LOGICAL");
        case T::Float:
            return QStringLiteral("FLOAT");
        case T::String:
            return QStringLiteral("VARCHAR(%1)").arg(c.size);
        case T::DateTime:
            return QStringLiteral("DATETIME");
        case T::Memo:
            return QStringLiteral("MEMO");
        case T::Blob:
            return QStringLiteral("BLOB");
        case T::Guid:
            return QStringLiteral("GUID");
        case T::AutoInc:
            return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        case T::LargeInt:
            return QStringLiteral("LARGEINT");
    }
    // Reached only by a value outside the enum. Without a default label the compiler can warn
    // about a new ColType that has no case.
    return {};
}

// A given spelledName replaces only the spelling, while type, size and default still come from the
// model: SchedCap spelled SCHEDCAP yields "SCHEDCAP" LOGICAL DEFAULT 1.
QString columnDefinition(const Column& c, const QString& spelledName) {
    QString def = quoteIdentifier(spelledName.isEmpty() ? QString::fromLatin1(c.name) : spelledName) + ' ' + sqlType(c);
    // Only nullptr means no default; the literal "0" is a real pointer and produces DEFAULT 0.
    if (c.defaultSql) def += QStringLiteral(" DEFAULT ") + QString::fromLatin1(c.defaultSql);
    return def;
}

// For RecProfs the text begins CREATE TABLE "RecProfs" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT,
// "Name" VARCHAR(100). There is no IF NOT EXISTS, so running it on an existing table fails.
QString createTableSql(const Table& t) {
    QStringList defs;
    for (const Column& c : t.columns) defs << columnDefinition(c);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(QString::fromLatin1(t.name)), defs.join(", "));
}

// CamNo gives CREATE UNIQUE INDEX "CamNo" ON "CamProps" ("Id"). The pattern has no gap before
// INDEX, so the word UNIQUE must bring its own trailing space.
QString createIndexSql(const Index& i) {
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(i.unique ? "UNIQUE " : "", quoteIdentifier(QString::fromLatin1(i.name)),
             quoteIdentifier(QString::fromLatin1(i.table)), quoteIdentifier(QString::fromLatin1(i.column)));
}

// SQL cannot bind a table or column name as a parameter, so names are spliced into the text and
// checked here first. An empty name fails as well, because the pattern needs at least one
// character, and so does one starting with a digit, such as 9cam.
QString quoteIdentifier(const QString& name) {
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!valid.match(name).hasMatch())
        throw EDatabaseError(QStringLiteral("Nieprawidłowa nazwa kolumny lub tabeli: \"%1\".").arg(name));
    return '"' + name + '"';
}

QStringList columnNames(const QSqlDatabase& db, const QString& table) {
    QStringList names;
    QSqlQuery q(db);
    // PRAGMA arguments cannot be bound; the table-valued form can.
    q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    q.addBindValue(table);
    if (!q.exec()) throw EDatabaseError(lastError(q));
    while (q.next()) names << q.value(0).toString();
    return names;
}

// Reads the column list again on every call, so it sees a column that the same connection has just
// added. For a table that does not exist the answer is false.
bool hasColumn(const QSqlDatabase& db, const QString& table, const QString& column) {
    return columnNames(db, table).contains(column, Qt::CaseInsensitive);
}

namespace {
// Compares names without regard to case, as SQLite does, so an object created under another
// capitalisation counts as present and is not created twice.
bool hasSchemaObject(const QSqlDatabase& db, const char* type, const QString& name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = ? AND name = ? COLLATE NOCASE"));
    q.addBindValue(QString::fromLatin1(type));
    q.addBindValue(name);
    // count(*) returns a row even when nothing matches, so a missing row is an error here and not
    // a "no".
    if (!q.exec() || !q.next()) throw EDatabaseError(lastError(q));
    return q.value(0).toInt() > 0;
}
}  // namespace

bool hasTable(const QSqlDatabase& db, const QString& table) { return hasSchemaObject(db, "table", table); }
bool hasIndex(const QSqlDatabase& db, const QString& index) { return hasSchemaObject(db, "index", index); }

// Needs a file without these tables, as the first name already in use makes it throw. No
// transaction is opened here: unless the caller holds one, tables created before a failure stay in
// the file.
void createAllTables(QSqlDatabase& db) {
    QSqlQuery q(db);
    for (const Table& t : kTables)
        if (!q.exec(createTableSql(t))) throw EDatabaseError(lastError(q));
    // Indexes come second because CREATE INDEX requires its table to exist.
    for (const Index& i : kIndexes)
        if (!q.exec(createIndexSql(i))) throw EDatabaseError(lastError(q));
}

}  // namespace dbschema
