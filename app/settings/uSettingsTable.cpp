/*
 * Runs a cursor over one table by holding a list of row ids, a position in it and one cached
 * record. open() resolves the column names and refresh() fills the list; the moves then pick a
 * position and load that record by its id. Reads go through calculated fields first, then the
 * cached record and its codec. Writes go through prepareForStore straight to the database, after
 * which the record is loaded again. A failed statement surfaces as EDatabaseError.
 */
#include "uSettingsTable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

#include "uDbErrors.h"
#include "uDbSchema.h"

namespace {

[[noreturn]] void raise(const QSqlQuery& q) { throw EDatabaseError(q.lastError().text()); }

}  // namespace

TSettingsTable::TSettingsTable(QSqlDatabase db, QString table, QString orderBy)
    : db_(std::move(db)), table_(std::move(table)), orderBy_(std::move(orderBy)) {}

void TSettingsTable::open() {
    if (!dbschema::hasTable(db_, table_))
        throw EDatabaseError(
            QStringLiteral("Baza danych (KavroCCTV.db) jest niekompletna: brak tabeli \"%1\".").arg(table_));
    // The column list must be read before orderBy_ is resolved: storedColumn searches it and
    // throws on a name the table lacks.
    columns_ = dbschema::columnNames(db_, table_);
    if (!orderBy_.isEmpty()) orderBy_ = storedColumn(orderBy_);
    // refresh() throws unless open_ is set. With pos_ at -1 it has no row to keep, so a reopened
    // cursor starts at the top.
    open_ = true;
    pos_ = -1;
    refresh();
    first();
}

// Drops only the row state; the filter, codecs, setters and calculated fields stay and apply again
// after the next open().
void TSettingsTable::close() {
    open_ = false;
    rowIds_.clear();
    pos_ = -1;
    current_ = QSqlRecord();
}

bool TSettingsTable::hasField(const QString& field) const {
    if (columns_.contains(field, Qt::CaseInsensitive)) return true;
    return std::any_of(calculated_.begin(), calculated_.end(),
                       [&](const auto& c) { return c.first.compare(field, Qt::CaseInsensitive) == 0; });
}

// Returns the table's own spelling, so a caller's text never becomes a column name in SQL. Until
// the first open() the list is empty and every name throws.
QString TSettingsTable::storedColumn(const QString& field) const {
    for (const QString& c : columns_)
        if (c.compare(field, Qt::CaseInsensitive) == 0) return c;
    throw EDatabaseError(QStringLiteral("%1: nie znaleziono pola \"%2\".").arg(table_, field));
}

// With the filter "A = ? OR B = ?" and an extra condition the result reads WHERE (A = ? OR B = ?)
// AND extra; without the parentheses the AND would bind to the second half only. The closing rowid
// settles the order of rows with equal sort values.
QString TSettingsTable::selectRowIdsSql(const QString& extraCondition) const {
    QStringList where;
    if (filtered_ && !filter_.isEmpty()) where << '(' + filter_ + ')';
    if (!extraCondition.isEmpty()) where << extraCondition;
    QString sql = QStringLiteral("SELECT rowid FROM ") + dbschema::quoteIdentifier(table_);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ");
    if (!orderBy_.isEmpty()) sql += dbschema::quoteIdentifier(orderBy_) + QStringLiteral(", ");
    sql += QStringLiteral("rowid");
    return sql;
}

// Placeholders are filled by position and the filter stands first in the WHERE, so this must run
// before any other value is bound. The test must match the one in selectRowIdsSql, or the counts
// of marks and values differ.
void TSettingsTable::bindFilter(QSqlQuery& q) const {
    if (filtered_ && !filter_.isEmpty())
        for (const QVariant& v : filterParams_) q.addBindValue(v);
}

void TSettingsTable::refresh() {
    if (!open_) throw EDatabaseError(QStringLiteral("Tabela \"%1\" nie jest otwarta.").arg(table_));
    // The row is remembered by id because its position may shift when rows come or go.
    const qint64 keep = hasCurrent() ? rowIds_[size_t(pos_)] : -1;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(selectRowIdsSql({}))) raise(q);
    bindFilter(q);
    if (!q.exec()) raise(q);
    rowIds_.clear();
    while (q.next()) rowIds_.push_back(q.value(0).toLongLong());
    // A row at position 2 is found at 1 once a row before it is gone. If the row itself no longer
    // passes, the cursor goes to the first row, or to -1 when none is left.
    const auto it = std::find(rowIds_.begin(), rowIds_.end(), keep);
    pos_ = it != rowIds_.end() ? int(it - rowIds_.begin()) : (rowIds_.empty() ? -1 : 0);
    loadCurrent();
}

qint64 TSettingsTable::currentRowId() const { return hasCurrent() ? rowIds_[size_t(pos_)] : -1; }

// The record is cleared first, so an id whose row has since been deleted leaves it empty and
// stored fields read as invalid.
void TSettingsTable::loadCurrent() {
    current_ = QSqlRecord();
    if (pos_ < 0) return;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(dbschema::quoteIdentifier(table_)))) raise(q);
    q.addBindValue(rowIds_[size_t(pos_)]);
    if (!q.exec()) raise(q);
    if (q.next()) current_ = q.record();
}

// A position out of range changes nothing, so next() on the last row returns false and stays
// there; last() on an empty list asks for -1 and is refused the same way.
bool TSettingsTable::moveTo(int position) {
    if (position < 0 || position >= recordCount()) return false;
    pos_ = position;
    loadCurrent();
    return true;
}

bool TSettingsTable::first() { return moveTo(0); }
bool TSettingsTable::last() { return moveTo(recordCount() - 1); }
bool TSettingsTable::next() { return moveTo(pos_ + 1); }
bool TSettingsTable::prior() { return pos_ > 0 && moveTo(pos_ - 1); }

// The database compares the value with the stored form; no setter or codec is applied to it. The
// id found must also be in the loaded list, so a match inserted by another statement since the
// last refresh() gives false.
bool TSettingsTable::locate(const QString& field, const QVariant& value) {
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(selectRowIdsSql(dbschema::quoteIdentifier(storedColumn(field)) + QStringLiteral(" = ?")))) raise(q);
    bindFilter(q);
    q.addBindValue(value);
    if (!q.exec()) raise(q);
    if (!q.next()) return false;
    const auto it = std::find(rowIds_.begin(), rowIds_.end(), q.value(0).toLongLong());
    if (it == rowIds_.end()) return false;
    return moveTo(int(it - rowIds_.begin()));
}

QVariant TSettingsTable::fieldValue(const QString& field) const {
    // A calculated field hides a stored column of the same name. It gets the cursor itself and can
    // read other fields of the row.
    for (const auto& [name, calc] : calculated_)
        if (name.compare(field, Qt::CaseInsensitive) == 0) return hasCurrent() ? calc(*this) : QVariant();
    const QString column = storedColumn(field);
    if (current_.isEmpty()) return {};
    const QVariant stored = current_.value(column);
    const auto codec = codecs_.find(column.toLower());
    // NULL bypasses the codec, so fromStored never has to handle it.
    if (codec != codecs_.end() && codec->second.fromStored && !stored.isNull()) return codec->second.fromStored(stored);
    return stored;
}

// The order is setter, codec, cut: the size limit applies to the stored form, and 12 characters
// for a column of size 10 keep the first 10. A codec result that is not a QString is not cut, nor
// is a column without a schema entry.
QVariant TSettingsTable::prepareForStore(const QString& column, const QVariant& value) const {
    QVariant v = value;
    const QString key = column.toLower();
    if (const auto s = setters_.find(key); s != setters_.end()) v = s->second(v);
    if (const auto c = codecs_.find(key); c != codecs_.end() && c->second.toStored && !v.isNull())
        v = c->second.toStored(v);
    const dbschema::Column* def = dbschema::findColumn(table_, column);
    if (def && def->type == dbschema::ColType::String && v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (text.size() > def->size) v = text.left(def->size);
    }
    return v;
}

void TSettingsTable::setFieldValue(const QString& field, const QVariant& value) {
    const QString column = storedColumn(field);
    if (!hasCurrent()) throw EDatabaseError(QStringLiteral("%1: brak bieżącego wiersza.").arg(table_));
    QSqlQuery q(db_);
    if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
                       .arg(dbschema::quoteIdentifier(table_), dbschema::quoteIdentifier(column))))
        raise(q);
    q.addBindValue(prepareForStore(column, value));
    q.addBindValue(currentRowId());
    if (!q.exec()) raise(q);
    // Reading back shows the value as stored, after setter, codec and cut. The id list is not
    // rebuilt, so a row that no longer passes the filter stays until the next refresh().
    loadCurrent();
}

qint64 TSettingsTable::append(const QVariantMap& values) {
    if (!open_) throw EDatabaseError(QStringLiteral("Tabela \"%1\" nie jest otwarta.").arg(table_));
    QStringList names, marks;
    QVariantList binds;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString column = storedColumn(it.key());
        names << dbschema::quoteIdentifier(column);
        marks << QStringLiteral("?");
        binds << prepareForStore(column, it.value());
    }
    const QString table = dbschema::quoteIdentifier(table_);
    // An INSERT cannot have an empty column list, so a row without values needs the DEFAULT VALUES
    // form.
    const QString sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), marks.join(", "));
    QSqlQuery q(db_);
    if (!q.prepare(sql)) raise(q);
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) raise(q);
    const qint64 rowId = q.lastInsertId().toLongLong();
    // The id is added without asking the filter, so a new row can be edited even if the filter
    // would hide it.
    rowIds_.push_back(rowId);
    pos_ = recordCount() - 1;
    loadCurrent();
    return rowId;
}

void TSettingsTable::deleteCurrent() {
    if (!hasCurrent()) return;
    QSqlQuery q(db_);
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(dbschema::quoteIdentifier(table_)))) raise(q);
    q.addBindValue(currentRowId());
    if (!q.exec()) raise(q);
    rowIds_.erase(rowIds_.begin() + pos_);
    // The following row has slid into pos_. Deleting the last of three rows (pos_ 2) steps back to
    // 1, and deleting the only row gives -1.
    if (pos_ >= recordCount()) pos_ = recordCount() - 1;
    loadCurrent();
}

void TSettingsTable::deleteAll() {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("DELETE FROM ") + dbschema::quoteIdentifier(table_))) raise(q);
    rowIds_.clear();
    pos_ = -1;
    loadCurrent();
}

// While filtering is off the condition is only kept; setFiltered(true) puts it to use.
void TSettingsTable::setFilter(const QString& condition, const QVariantList& params) {
    filter_ = condition;
    filterParams_ = params;
    if (open_ && filtered_) refresh();
}

void TSettingsTable::setFiltered(bool on) {
    filtered_ = on;
    if (open_) refresh();
}

void TSettingsTable::addCalculatedField(const QString& name, Calculated calc) {
    calculated_.emplace_back(name, std::move(calc));
}

// Keys are lower-cased to match the lookups in fieldValue and prepareForStore. The name is not
// checked against the table, so a codec can be set before open().
void TSettingsTable::setFieldCodec(const QString& field, Codec codec) { codecs_[field.toLower()] = std::move(codec); }

void TSettingsTable::setFieldSetter(const QString& field, Setter setter) {
    setters_[field.toLower()] = std::move(setter);
}
