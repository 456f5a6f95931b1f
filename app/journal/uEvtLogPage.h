// The event-log page of the main window ("Dziennik zdarzeń", page tsEventlog): the grid over
// EvtLog with its two column drop-down filters, and the commands of the ribbon tab: the three kind
// buttons, "Filtruj", "Wyczyść" and "Zapisz".
//
// Thread: main thread only.
#pragma once

#include <QString>
#include <QTableView>
#include <QWidget>
#include <functional>

#include "uEvtLogExport.h"
#include "uEvtLogModel.h"

class QMenu;
class TSettingsDatabase;

// The grid: whole-row selection, no sorting, editing or resizing, vertical scroll bar only; an
// empty log reads "Brak wpisów".
class TEvtLogGrid : public QTableView {
    Q_OBJECT
public:
    explicit TEvtLogGrid(QWidget* parent = nullptr);
    static QString emptyText() { return QStringLiteral("Brak wpisów"); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

class TEvtLogPage : public QWidget {
    Q_OBJECT

public:
    // Seam for "Zapisz": picks the file and the filter entry; false when cancelled. The default
    // shows the save dialog.
    using SaveChooser = std::function<bool(QString* path, QString* selectedFilter)>;
    // Seam for "Filtruj": edits the builder's conditions; false when cancelled.
    using FilterEditor = std::function<bool(TEvtLogBuilderFilter* filter)>;

    explicit TEvtLogPage(QWidget* parent = nullptr);

    // The grid's data link: the model reads nothing until it is enabled (the last step of the
    // main window's initialisation).
    void setDatabase(TSettingsDatabase* db);
    void enableDataLink();
    // Drops the model's hold on the connection (before the database closes).
    void disableDataLink();

    TEvtLogGrid* grid() const { return grid_; }
    TEvtLogModel* model() const { return model_; }
    // The drop-down filters of the kind and camera columns (checkable entries).
    QMenu* kindFilterMenu() const { return kindMenu_; }
    QMenu* cameraFilterMenu() const { return cameraMenu_; }

    void setSaveChooser(SaveChooser c) { saveChooser_ = std::move(c); }
    void setFilterEditor(FilterEditor e) { filterEditor_ = std::move(e); }

public slots:
    // 0 (no button down), 1000, 3000 or 5000.
    void setKindButton(int kind);
    void openFilterBuilder();
    void clearLog();
    void saveLog();
    // New lines were stored.
    void refresh();

private:
    void applyColumnFilters();
    void showColumnMenu(int section);

    TSettingsDatabase* db_ = nullptr;  // not owned; main thread only
    TEvtLogGrid* grid_;                // owned by this widget
    TEvtLogModel* model_;              // owned by this widget
    QMenu* kindMenu_;                  // owned by this widget
    QMenu* cameraMenu_;                // owned by this widget
    TEvtLogFilter filter_;
    bool linked_ = false;
    SaveChooser saveChooser_;
    FilterEditor filterEditor_;
};
