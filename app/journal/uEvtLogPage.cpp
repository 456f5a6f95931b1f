/*
 * Connects the grid, its column menus and the log commands to the model. Each filter control
 * changes its own part of filter_, and the whole of it is then handed to the model, so the
 * controls combine. linked_ decides whether the model gets the database connection: a database set
 * earlier is only remembered until enableDataLink(), and filters chosen meanwhile are kept by the
 * model and apply once it is linked. The file and filter dialogs sit behind replaceable functions.
 */
#include "uEvtLogPage.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>

#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "app/ui/uMainMessageBox.h"
#include "uEventKinds.h"
#include "uEvtFilterBuilder.h"

TEvtLogGrid::TEvtLogGrid(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("gEvt"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    verticalHeader()->hide();
    // Rows of one height: the view then never asks for rows it does not show.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    setIconSize(QSize(16, 16));
}

// The first three columns take 24 + 108 + 60 = 192 pixels and the stretched last one, the message,
// gets the rest: 408 in a viewport 600 wide.
void TEvtLogGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    setColumnWidth(TEvtLogModel::ColKind, 24);
    setColumnWidth(TEvtLogModel::ColTime, 108);
    setColumnWidth(TEvtLogModel::ColCamera, 60);
}

// The base class paints first so that the text lies on top of the empty grid. The painter must
// open on the viewport, since that is where a scroll area's paint events draw.
void TEvtLogGrid::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    if (model() && model()->rowCount() > 0) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect(), Qt::AlignCenter, emptyText());
}

TEvtLogPage::TEvtLogPage(QWidget* parent)
    : QWidget(parent),
      grid_(new TEvtLogGrid(this)),
      model_(new TEvtLogModel(this)),
      kindMenu_(new QMenu(this)),
      cameraMenu_(new QMenu(this)) {
    setObjectName(QStringLiteral("tsEventlog"));
    grid_->setModel(model_);
    auto* lay = new QVBoxLayout(this);  // owned by this widget
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(grid_);

    // Exactly these entries, whatever the table holds.
    kindMenu_->setObjectName(QStringLiteral("mKindFilter"));
    for (int k : kEvtKinds) {
        QAction* a = kindMenu_->addAction(eventKindIcon(k), eventKindCaption(k));
        a->setCheckable(true);
        // applyColumnFilters() reads the kind back from this data, so the caption can change
        // freely.
        a->setData(k);
    }
    cameraMenu_->setObjectName(QStringLiteral("mCameraFilter"));
    for (int c = 0; c <= 9; ++c) {
        QAction* a = cameraMenu_->addAction(c == 0 ? QStringLiteral("System -") : QStringLiteral("Kamera %1").arg(c));
        a->setCheckable(true);
        a->setData(c);
    }
    // triggered comes from a user's choice or trigger(); setChecked() alone does not emit it, so
    // ticking an entry that way leaves the filter as it was.
    connect(kindMenu_, &QMenu::triggered, this, &TEvtLogPage::applyColumnFilters);
    connect(cameraMenu_, &QMenu::triggered, this, &TEvtLogPage::applyColumnFilters);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &TEvtLogPage::showColumnMenu);

    saveChooser_ = [this](QString* path, QString* selected) {
        *path = QFileDialog::getSaveFileName(this, QStringLiteral("Eksportowanie dziennika zdarzeń"),
                                             QStringLiteral("CCTV_Log"), evtExportFilterList(), selected);
        return !path->isEmpty();
    };
    // The dialog works from *f and writes back only when accepted; on cancel the caller's
    // conditions stay as they were.
    filterEditor_ = [this](TEvtLogBuilderFilter* f) {
        TEvtFilterBuilder dlg(*f, this);
        if (dlg.exec() != QDialog::Accepted) return false;
        *f = dlg.filter();
        return true;
    };
}

// A null or closed database gives the model an invalid connection, which it shows as an empty log.
void TEvtLogPage::setDatabase(TSettingsDatabase* db) {
    db_ = db;
    if (linked_) model_->setDatabase(db_ && db_->isOpen() ? db_->connection() : QSqlDatabase());
}

void TEvtLogPage::enableDataLink() {
    linked_ = true;
    model_->setDatabase(db_ && db_->isOpen() ? db_->connection() : QSqlDatabase());
}

void TEvtLogPage::disableDataLink() {
    // Cleared so that a later refresh() or setDatabase() does not bring the connection back before
    // enableDataLink().
    linked_ = false;
    model_->setDatabase(QSqlDatabase());
}

void TEvtLogPage::refresh() {
    if (linked_) model_->refresh();
}

// Only the kind and camera columns have a menu; a click on another header does nothing. The menu
// opens at the lower left corner of the clicked section.
void TEvtLogPage::showColumnMenu(int section) {
    QMenu* menu = section == TEvtLogModel::ColKind     ? kindMenu_
                  : section == TEvtLogModel::ColCamera ? cameraMenu_
                                                       : nullptr;
    if (!menu) return;
    QHeaderView* h = grid_->horizontalHeader();
    menu->popup(h->mapToGlobal(QPoint(h->sectionViewportPosition(section), h->height())));
}

// Both sets are rebuilt from the ticks, so an unticked entry drops out. With no ticks a set is
// empty and puts no condition on its column.
void TEvtLogPage::applyColumnFilters() {
    filter_.kinds.clear();
    for (QAction* a : kindMenu_->actions())
        if (a->isChecked()) filter_.kinds.insert(a->data().toInt());
    filter_.cameras.clear();
    for (QAction* a : cameraMenu_->actions())
        if (a->isChecked()) filter_.cameras.insert(a->data().toInt());
    model_->setFilter(filter_);
}

// The button is joined by AND with the kinds ticked in the menu: button 1000 with only 3000 ticked
// matches no row.
void TEvtLogPage::setKindButton(int kind) {
    filter_.kindButton = kind;
    model_->setFilter(filter_);
}

void TEvtLogPage::openFilterBuilder() {
    // Edited as a copy, so a cancelled editor leaves the active filter untouched.
    TEvtLogBuilderFilter f = filter_.builder;
    if (!filterEditor_ || !filterEditor_(&f)) return;
    filter_.builder = f;
    model_->setFilter(filter_);
}

void TEvtLogPage::clearLog() {
    if (MainMessageBox(QStringLiteral("Dziennik zostanie wyczyszczony. Czy kontynuować?"),
                       mb::kYesNo | mb::kIconQuestion) != mb::kIdYes)
        return;
    if (!db_ || !db_->isOpen()) return;
    try {
        TSettingsTable& evt = db_->EvtLog();
        evt.close();
        evt.deleteAll();
        evt.open();
    } catch (const EDatabaseError& e) {
        MainMessageBox(e.message(), mb::kIconError);
    }
    // The filter has not changed; setting it again drops the cached pages and recounts, so the
    // grid shows what the table holds now, also after an error.
    model_->setFilter(filter_);
}

void TEvtLogPage::saveLog() {
    QString path, selected;
    if (!saveChooser_ || !saveChooser_(&path, &selected)) return;
    // The format follows the chosen filter entry, not the typed suffix. A name without a suffix
    // gets that format's extension, while "log.txt" is kept even if another format was chosen.
    const EvtExportFormat format = evtExportFormatOfFilter(selected);
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + evtExportExtension(format);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Lets pending paint events through before the export, which runs on this thread and blocks
    // the window.
    QApplication::processEvents();
    // The text is held until the override cursor is gone, so the message box does not open under
    // the busy cursor.
    QString error;
    try {
        exportEventLog(*model_, format, path);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (error.isEmpty())
        MainMessageBox(QStringLiteral("Eksportowanie dziennika zdarzeń zakończone."), mb::kIconInformation);
    else
        MainMessageBox(error, mb::kIconError);
}
