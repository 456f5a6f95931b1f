/*
 * Serves the grid from a row count and a small page cache. A cell request goes from data() through
 * row() to page(), which queries 256 rows on a miss; the count comes from its own query with the
 * same condition. Changing the connection or the filter empties the cache and resets the view,
 * while refresh() tries to keep its position. Exports go through forEachRow(), which bypasses the
 * cache and, unlike the paged readers, reports database errors.
 */
#include "uEvtLogModel.h"

#include <QSqlError>
#include <QSqlQuery>

#include "app/settings/uDbErrors.h"
#include "uEventKinds.h"

namespace {

// The positions 0 to 4 follow the column order in selectSql(); a change there must be made here
// too. Text that does not parse as a time gives an invalid QDateTime, which timeText() shows as an
// empty cell.
TEvtLogRow readRow(const QSqlQuery& q) {
    TEvtLogRow r;
    r.camId = q.value(0).toInt();
    r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    r.kind = q.value(2).toInt();
    r.text = q.value(3).toString();
    r.filePath = q.value(4).toString();
    return r;
}

}  // namespace

TEvtLogModel::TEvtLogModel(QObject* parent) : QAbstractTableModel(parent) {}

void TEvtLogModel::setDatabase(QSqlDatabase db) {
    beginResetModel();
    db_ = std::move(db);
    pages_.clear();
    lru_.clear();
    pagesRead_ = 0;
    // Counted only after the new connection is in place and before the reset ends, so the view
    // never sees the old count with the new source.
    rows_ = countRows();
    endResetModel();
}

void TEvtLogModel::setFilter(const TEvtLogFilter& filter) {
    beginResetModel();
    filter_ = filter;
    pages_.clear();
    lru_.clear();
    pagesRead_ = 0;
    rows_ = countRows();
    endResetModel();
}

// The cached pages go even when rows were only appended, because the last page may be a short one.
// With 300 rows page 1 holds 44; after growth to 310 the old copy would leave rows 300 to 309
// blank.
void TEvtLogModel::refresh() {
    const int now = countRows();
    pages_.clear();
    lru_.clear();
    if (now > rows_) {
        // The range is inclusive: growth from 300 to 310 announces rows 300 to 309. rows_ changes
        // between the begin and end calls, as Qt requires.
        beginInsertRows({}, rows_, now - 1);
        rows_ = now;
        endInsertRows();
    } else if (now != rows_) {
        beginResetModel();
        rows_ = now;
        endResetModel();
    } else if (rows_ > 0) {
        // An equal count does not prove equal content, so the view is told to read its cells
        // again.
        emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
    }
}

QString TEvtLogModel::selectSql(bool paged) const {
    QString sql = QStringLiteral("SELECT \"CamID\", \"TimeN\", \"TypeE\", \"Text\", \"FilePath\" FROM \"EvtLog\"");
    const QString cond = filter_.condition();
    if (!cond.isEmpty()) sql += QStringLiteral(" WHERE ") + cond;
    // rowid settles the order of equal times. Without it two pages could repeat or skip a row,
    // since each page is a separate query.
    sql += QStringLiteral(" ORDER BY \"TimeN\", rowid");
    if (paged) sql += QStringLiteral(" LIMIT ? OFFSET ?");
    return sql;
}

// A closed connection or a failed query counts as 0 rows, so the view shows an empty log and no
// exception reaches the caller.
int TEvtLogModel::countRows() const {
    if (!db_.isValid() || !db_.isOpen()) return 0;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM \"EvtLog\"");
    const QString cond = filter_.condition();
    if (!cond.isEmpty()) sql += QStringLiteral(" WHERE ") + cond;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) return 0;
    for (const QVariant& v : filter_.params()) q.addBindValue(v);
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

// The reference points into pages_ and holds only until that page is evicted or the cache is
// cleared, which is why row() returns a copy. A page whose query failed is cached as empty and
// stays so until it leaves the cache.
const std::vector<TEvtLogRow>& TEvtLogModel::page(int pageNo) const {
    if (auto it = pages_.find(pageNo); it != pages_.end()) {
        lru_.remove(pageNo);
        lru_.push_front(pageNo);
        return it->second;
    }
    std::vector<TEvtLogRow> rows;
    if (db_.isValid() && db_.isOpen()) {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (q.prepare(selectSql(true))) {
            for (const QVariant& v : filter_.params()) q.addBindValue(v);
            // Marks are bound by position, so the filter's values come first, then LIMIT and
            // OFFSET. Page 3 starts at offset 3 * 256 = 768; the product is taken in 64 bits.
            q.addBindValue(kPageRows);
            q.addBindValue(qint64(pageNo) * kPageRows);
            if (q.exec())
                while (q.next()) rows.push_back(readRow(q));
        }
    }
    ++pagesRead_;
    // Room is made before the new page goes in, so at most 16 are held. lru_ and pages_ must list
    // the same page numbers.
    while (lru_.size() >= kCachedPages) {
        pages_.erase(lru_.back());
        lru_.pop_back();
    }
    lru_.push_front(pageNo);
    return pages_.emplace(pageNo, std::move(rows)).first->second;
}

// Row 700 is entry 188 of page 2 (700 = 2 * 256 + 188). If the page came back shorter than the
// count promised, the row is an empty one.
TEvtLogRow TEvtLogModel::row(int r) const {
    if (r < 0 || r >= rows_) return {};
    const std::vector<TEvtLogRow>& p = page(r / kPageRows);
    const size_t i = size_t(r % kPageRows);
    return i < p.size() ? p[i] : TEvtLogRow{};
}

// Without an open connection fn is not called and nothing is thrown.
void TEvtLogModel::forEachRow(const std::function<bool(const TEvtLogRow&)>& fn) const {
    if (!db_.isValid() || !db_.isOpen()) return;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(selectSql(false))) throw EDatabaseError(q.lastError().text());
    for (const QVariant& v : filter_.params()) q.addBindValue(v);
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    while (q.next())
        if (!fn(readRow(q))) break;
}

int TEvtLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TEvtLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString TEvtLogModel::timeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString TEvtLogModel::cellText(const TEvtLogRow& row, int column) {
    switch (column) {
        case ColKind:
            return eventKindCaption(row.kind);
        case ColTime:
            return timeText(row.time);
        case ColCamera:
            return eventCameraText(row.camId);
        case ColText:
            return row.text;
        default:
            return {};
    }
}

QString TEvtLogModel::columnCaption(int column) {
    switch (column) {
        case ColKind:
            return QStringLiteral("Rodzaj zdarzenia");
        case ColTime:
            return QStringLiteral("Czas");
        case ColCamera:
            return QStringLiteral("Kamera");
        case ColText:
            return QStringLiteral("Komunikat");
        default:
            return {};
    }
}

QVariant TEvtLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    const int col = index.column();
    // Answered before row() is called, so alignment and roles the model does not serve cost no
    // page read.
    if (role == Qt::TextAlignmentRole && col == ColCamera) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole) return {};
    const TEvtLogRow r = row(index.row());
    if (col == ColKind) {
        if (role == Qt::DecorationRole) return eventKindIcon(r.kind);
        if (role == Qt::ToolTipRole) return eventKindCaption(r.kind);
        return {};
    }
    if (role == Qt::DisplayRole) return cellText(r, col);
    if (role == Qt::ToolTipRole && col == ColText && !r.filePath.isEmpty()) return r.filePath;
    return {};
}

QVariant TEvtLogModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return section == ColKind ? QString() : columnCaption(section);
    if (role == Qt::ToolTipRole) return columnCaption(section);
    return {};
}

Qt::ItemFlags TEvtLogModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
