// The rows of EvtLog for the event-log grid, read in pages on demand: the model knows only the
// row count of the filtered table and keeps a few pages of 256 rows, so a log of a million rows
// opens and scrolls without loading it. Rows are in table order (TimeN, then insertion).
//
// Columns: 0 the kind (icon only; header empty, tool tip "Rodzaj zdarzenia"), 1 "Czas",
// 2 "Kamera" (0 shown as "-"), 3 "Komunikat".
//
// Thread: main thread only (it reads through the main connection).
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSqlDatabase>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "uEvtLogFilter.h"

struct TEvtLogRow {
    int camId = 0;
    QDateTime time;
    int kind = 0;
    QString text;
    QString filePath;
};

class TEvtLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColKind = 0, ColTime, ColCamera, ColText, ColumnCount };
    static constexpr int kPageRows = 256;
    static constexpr size_t kCachedPages = 16;

    explicit TEvtLogModel(QObject* parent = nullptr);

    // The connection to read from; an invalid one shows an empty log. Resets the model.
    void setDatabase(QSqlDatabase db);
    void setFilter(const TEvtLogFilter& filter);
    const TEvtLogFilter& filter() const { return filter_; }

    // Re-reads the row count after lines were added (appended rows are inserted at the end,
    // keeping the view's position) or removed (reset).
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A row of the filtered table (read through the page cache).
    TEvtLogRow row(int r) const;
    // The cell as the view shows it (the kind as its caption).
    static QString cellText(const TEvtLogRow& row, int column);
    static QString columnCaption(int column);  // "Rodzaj zdarzenia", "Czas", "Kamera", "Komunikat"
    static QString timeText(const QDateTime& t);

    // Every row of the filtered table in order, in one pass (exports); stops when fn returns false.
    // Throws EDatabaseError.
    void forEachRow(const std::function<bool(const TEvtLogRow&)>& fn) const;

    // Pages read from the database since the last reset (tests check the paging with it).
    int pagesRead() const { return pagesRead_; }

private:
    int countRows() const;
    const std::vector<TEvtLogRow>& page(int pageNo) const;
    QString selectSql(bool paged) const;

    QSqlDatabase db_;
    TEvtLogFilter filter_;
    int rows_ = 0;
    // Page cache, most recently used first in lru_. Mutable: filled by the const readers.
    mutable std::map<int, std::vector<TEvtLogRow>> pages_;
    mutable std::list<int> lru_;
    mutable int pagesRead_ = 0;
};
