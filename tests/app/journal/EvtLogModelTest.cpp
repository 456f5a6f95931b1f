// The paging model of the event-log grid and its filters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "AppTestSupport.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEvtLogModel.h"
#include "app/journal/uEvtLogPage.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// Checks the model behind the event-log grid against the table itself. Rows are written through a
// raw connection, the model reads them through the program's own connection, and counts or texts
// from both sides are compared. The tests cover reading by pages under a real grid, the filters,
// and rows added after the model was opened. Filling comes before open(), so the model starts with
// the rows in place.
class EvtLogModelTest : public ::testing::Test {
protected:
    void open() {
        db_.OpenSettingsDatabase(station_.databasePath());
        model_.setDatabase(db_.connection());
    }
    // The condition is pasted into the statement as SQL; values can be bound through p.
    int rawCount(const QString& where, const QVariantList& p = {}) {
        return raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog WHERE ") + where, p).toInt();
    }
    apptest::InstalledStation station_;
    RawDb raw_{station_.databasePath()};
    TSettingsDatabase db_;
    TEvtLogModel model_;
};

TEST_F(EvtLogModelTest, AMillionRowLogOpensAndScrollsReadingOnlyThePagesShown) {
    raw_.fillEvtLog(1000000);
    open();
    ASSERT_EQ(model_.rowCount(), 1000000);
    // The row count is known before any page has been read, so opening costs no row data.
    EXPECT_EQ(model_.pagesRead(), 0);

    TEvtLogGrid grid;
    grid.setModel(&model_);
    grid.resize(600, 400);
    grid.show();
    QApplication::processEvents();
    grid.scrollToBottom();
    // repaint draws at once, so the rows at this position are fetched before the next jump; a
    // deferred update could merge the positions into one.
    grid.repaint();
    QApplication::processEvents();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    grid.repaint();
    QApplication::processEvents();
    // Top, bottom and middle of the log: a handful of pages, never the whole table.
    EXPECT_LE(model_.pagesRead(), 8);
    // The lower bound shows that the grid did fetch rows from separate places, without which the
    // upper bound would mean little.
    EXPECT_GE(model_.pagesRead(), 2);

    // Model rows count from 0 and the texts from 1, so row 999999 is "Wpis 1000000" and row 0 is
    // stamped one second after the start time.
    const TEvtLogRow last = model_.row(999999);
    EXPECT_EQ(last.text, QStringLiteral("Wpis 1000000"));
    EXPECT_EQ(TEvtLogModel::cellText(last, TEvtLogModel::ColCamera), QStringLiteral("-"));  // 1000000 % 10 == 0
    EXPECT_EQ(TEvtLogModel::cellText(model_.row(0), TEvtLogModel::ColKind), QStringLiteral("Informacje"));
    EXPECT_EQ(TEvtLogModel::cellText(model_.row(0), TEvtLogModel::ColTime), QStringLiteral("2026-01-01 00:00:01"));
}

TEST_F(EvtLogModelTest, FiltersMatchTheTableTheWayTheViewOffersThem) {
    raw_.fillEvtLog(300);
    // Puts three rows on the edges of one day: the last millisecond and the first instant of 5
    // March belong to it, midnight of 6 March does not.
    raw_.exec(QStringLiteral("UPDATE EvtLog SET TimeN = '2026-03-05T23:59:59.999' WHERE Text = 'Wpis 7'"));
    raw_.exec(QStringLiteral("UPDATE EvtLog SET TimeN = '2026-03-05T00:00:00.000' WHERE Text = 'Wpis 8'"));
    raw_.exec(QStringLiteral("UPDATE EvtLog SET TimeN = '2026-03-06T00:00:00.000' WHERE Text = 'Wpis 9'"));
    open();
    struct Case {
        const char* name;
        TEvtLogFilter filter;
        QString where;
        QVariantList params;
    };
    TEvtLogFilter warnings;
    warnings.kindButton = kEvtWarning;
    TEvtLogFilter kindsAndCams;
    // Values within one column are alternatives, while the two columns must both match.
    kindsAndCams.kinds = {kEvtInformation, kEvtError};
    kindsAndCams.cameras = {0, 9};
    TEvtLogFilter oneDay;
    oneDay.builder.fromDate = QDate(2026, 3, 5);
    oneDay.builder.toDate = QDate(2026, 3, 5);
    TEvtLogFilter text;
    // The text alone matches 29 and 290 to 299; camera 9 narrows that to rows 29 and 299.
    text.builder.textContains = QStringLiteral("Wpis 29");
    text.builder.camera = 9;
    const Case cases[] = {
        {"none", {}, QStringLiteral("1"), {}},
        {"warnings button", warnings, QStringLiteral("TypeE = 3000"), {}},
        {"kind and camera columns", kindsAndCams, QStringLiteral("TypeE IN (1000, 5000) AND CamID IN (0, 9)"), {}},
        {"one day whatever the time", oneDay, QStringLiteral("Text IN ('Wpis 7', 'Wpis 8')"), {}},
        {"text and camera", text, QStringLiteral("instr(Text, 'Wpis 29') > 0 AND CamID = 9"), {}},
    };
    for (const Case& c : cases) {
        model_.setFilter(c.filter);
        EXPECT_EQ(model_.rowCount(), rawCount(c.where, c.params)) << c.name;
        // Without this, a filter and a condition that both matched nothing would agree at zero.
        EXPECT_GT(model_.rowCount(), 0) << c.name;
        // Equal counts could still hide wrong rows, so every 37th row is checked too.
        for (int r = 0; r < model_.rowCount(); r += 37) {
            const TEvtLogRow row = model_.row(r);
            if (c.filter.kindButton) {
                EXPECT_EQ(row.kind, c.filter.kindButton) << c.name;
            }
            if (!c.filter.cameras.empty()) {
                EXPECT_TRUE(c.filter.cameras.count(row.camId)) << c.name;
            }
        }
    }
}

TEST_F(EvtLogModelTest, NewLinesAreInsertedAtTheEnd) {
    raw_.fillEvtLog(10);
    open();
    // The row is added behind the model's back with a time later than the others, so it belongs at
    // index 10 and appears once refresh is called.
    raw_.exec(
        QStringLiteral("INSERT INTO EvtLog (CamID, TimeN, TypeE, Text) VALUES (1, '2030-01-01T00:00:00.000', "
                       "1000, 'Nowy')"));
    int inserted = 0;
    QObject::connect(&model_, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserted += last - first + 1;
        EXPECT_EQ(first, 10);
    });
    model_.refresh();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model_.row(10).text, QStringLiteral("Nowy"));
}

}  // namespace
