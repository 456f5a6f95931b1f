// The data model of KavroCCTV.db: every table with its columns (stored order, type, size,
// default) and named indexes. kavro-setup builds a new file from it; the upgrade adds from it
// what an older file lacks; cursors use it to cut strings to their size.
//
// SQLite stores the declared types as written below; what they mean:
//   INTEGER   32-bit signed integer          LOGICAL   boolean, stored 0 or 1
//   FLOAT     64-bit floating point          VARCHAR(n) string of at most n characters (UTF-8)
//   DATETIME  local date-time, ISO 8601 text "yyyy-MM-ddTHH:mm:ss.zzz"
//   MEMO      long text; in DbgLog.Events the text is kept zlib-compressed (uDbgLogMemo)
//   BLOB      bytes                          GUID      "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" text
//   LARGEINT  64-bit signed integer          INTEGER PRIMARY KEY AUTOINCREMENT  auto-increment
// A NULL reads as false, 0 or the empty string.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <span>

namespace dbschema {

enum class ColType { Integer, Boolean, Float, String, DateTime, Memo, Blob, Guid, AutoInc, LargeInt };

struct Column {
    const char* name;
    ColType type;
    int size;                // characters, for String only
    const char* defaultSql;  // SQL literal of the column default, or nullptr for none (starts NULL)
};

struct Index {
    const char* name;
    const char* table;
    const char* column;
    bool unique;
};

struct Table {
    const char* name;
    std::span<const Column> columns;
};

inline constexpr const char* kCamProps = "CamProps";
inline constexpr const char* kAppProps = "AppProps";
inline constexpr const char* kRecProfs = "RecProfs";
inline constexpr const char* kEvtLog = "EvtLog";
inline constexpr const char* kDbgLog = "DbgLog";
inline constexpr const char* kScheduler = "Scheduler";

// Size of the blocks in which DbgLog.Events is compressed, in bytes of UTF-8 text.
inline constexpr int kDbgLogBlockSize = 102400;

std::span<const Table> tables();
std::span<const Index> indexes();
// nullptr when the table is not part of the model.
const Table* findTable(const QString& name);
// Case-insensitive, as SQLite compares column names; nullptr when unknown.
const Column* findColumn(const QString& table, const QString& column);

// The declared SQL type, e.g. "VARCHAR(80)".
QString sqlType(const Column& c);
// "name" TYPE [DEFAULT literal], for CREATE TABLE and ALTER TABLE ... ADD COLUMN.
QString columnDefinition(const Column& c, const QString& spelledName = {});
QString createTableSql(const Table& t);
QString createIndexSql(const Index& i);

// Double-quoted identifier. Throws EDatabaseError for anything but letters, digits and "_":
// identifiers come from code or from the schema, never from the user.
QString quoteIdentifier(const QString& name);

// Names of the table's columns as stored, in order; empty when the table does not exist.
QStringList columnNames(const QSqlDatabase& db, const QString& table);
bool hasColumn(const QSqlDatabase& db, const QString& table, const QString& column);
bool hasTable(const QSqlDatabase& db, const QString& table);
bool hasIndex(const QSqlDatabase& db, const QString& index);

// Creates every table and index of the model (used by kavro-setup on an empty file).
void createAllTables(QSqlDatabase& db);

}  // namespace dbschema
