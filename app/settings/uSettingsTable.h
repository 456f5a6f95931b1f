// A table cursor: one table of the settings database with a current row, the way the editors and
// the Parts address settings ("the current CamProps row is the current camera").
//
// The cursor keeps the row ids of the rows that pass its filter, in its order, and reads the
// current row afresh on every move and after every post, so it always shows what is stored.
// Every change is edit + assign + post at once (setFieldValue); values always travel as bound
// parameters, column names only after checking them against the table.
//
// Thread: a cursor belongs to the thread of its connection (the main thread for the main
// window's cursors); it has no lock.
#pragma once

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <vector>

class TSettingsTable {
public:
    // How a column's value is turned into what is stored and back (e.g. the DbgLog memo).
    struct Codec {
        std::function<QVariant(const QVariant&)> toStored;
        std::function<QVariant(const QVariant&)> fromStored;
    };
    using Calculated = std::function<QVariant(const TSettingsTable&)>;
    using Setter = std::function<QVariant(const QVariant&)>;

    // orderBy: a column name, or empty for the order of insertion.
    TSettingsTable(QSqlDatabase db, QString table, QString orderBy = {});

    // Throws EDatabaseError when the table is missing. Moves to the first row.
    void open();
    void close();
    bool isOpen() const { return open_; }
    const QString& tableName() const { return table_; }
    // Columns as stored, in order (without the calculated ones).
    const QStringList& columns() const { return columns_; }
    bool hasField(const QString& field) const;

    // Re-reads the row list (rows added or removed by statements); stays on the current row if it
    // still passes.
    void refresh();
    int recordCount() const { return int(rowIds_.size()); }
    bool isEmpty() const { return rowIds_.empty(); }
    bool hasCurrent() const { return pos_ >= 0; }
    int position() const { return pos_; }
    qint64 currentRowId() const;

    bool first();
    bool last();
    bool next();
    bool prior();
    bool moveTo(int position);
    // Moves to the first row (in cursor order) whose field equals value; false leaves the cursor.
    bool locate(const QString& field, const QVariant& value);

    // A stored or calculated column of the current row; invalid QVariant without a current row.
    // A NULL column gives a null QVariant, which reads as false, 0 or "".
    QVariant fieldValue(const QString& field) const;
    QVariant operator[](const QString& field) const { return fieldValue(field); }

    // Edit, assign and post at once on the current row. Strings longer than the column's size are
    // cut to it. Throws EDatabaseError (engine text) or when there is no current row.
    void setFieldValue(const QString& field, const QVariant& value);
    // Appends and posts a row (other columns take their defaults); it becomes the current row and
    // is placed last until the next refresh(). Returns its row id.
    qint64 append(const QVariantMap& values = {});
    void deleteCurrent();
    // Deletes every row of the table (not only the filtered ones); the table stays.
    void deleteAll();

    // Filter: an SQL condition with "?" placeholders, e.g. "TypeE = ?", and its values.
    void setFilter(const QString& condition, const QVariantList& params = {});
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    void addCalculatedField(const QString& name, Calculated calc);
    void setFieldCodec(const QString& field, Codec codec);
    // Normalises what is written to a column (the RecordingOutput text setter).
    void setFieldSetter(const QString& field, Setter setter);

private:
    QString storedColumn(const QString& field) const;  // stored spelling, or throws
    QString selectRowIdsSql(const QString& extraCondition) const;
    void bindFilter(class QSqlQuery& q) const;
    void loadCurrent();
    QVariant prepareForStore(const QString& column, const QVariant& value) const;

    QSqlDatabase db_;
    QString table_;
    QString orderBy_;
    QString filter_;
    QVariantList filterParams_;
    bool filtered_ = false;
    bool open_ = false;
    QStringList columns_;
    std::vector<qint64> rowIds_;
    int pos_ = -1;
    QSqlRecord current_;
    std::vector<std::pair<QString, Calculated>> calculated_;
    std::map<QString, Codec> codecs_;    // key: lower-case column name
    std::map<QString, Setter> setters_;  // key: lower-case column name
};
