// The event-log page: the column drop-downs, "Wyczyść", "Filtruj".
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "AppTestSupport.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEvtLogPage.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// Captions come in menu order, so comparing the list checks the order as well as the wording.
QStringList captions(const QMenu* m) {
    QStringList out;
    for (const QAction* a : m->actions()) out << a->text();
    return out;
}

class EvtLogPageTest : public ::testing::Test {
protected:
    // The database is opened before the page gets its address, and the data link is switched on
    // last. Tests that need rows write them through raw_ before calling this.
    void open() {
        db_.OpenSettingsDatabase(station_.databasePath());
        page_.setDatabase(&db_);
        page_.enableDataLink();
    }
    // The member order matters: raw_ takes its path from station_, and page_ holds a pointer to
    // db_, so page_ is declared after db_ and destroyed before it.
    apptest::InstalledStation station_;
    RawDb raw_{station_.databasePath()};
    TSettingsDatabase db_;
    TEvtLogPage page_;
};

TEST_F(EvtLogPageTest, DropDownsOfferExactlyTheListedEntriesAlsoOnAnEmptyLog) {
    open();
    EXPECT_EQ(page_.model()->rowCount(), 0);
    EXPECT_EQ(captions(page_.kindFilterMenu()),
              (QStringList{QStringLiteral("Informacje"), QStringLiteral("Ostrzeżenia"), QStringLiteral("Błędy")}));
    // "System -" takes index 0, so "Kamera n" sits at index n. The next test picks its entries by
    // these positions.
    QStringList cams{QStringLiteral("System -")};
    for (int i = 1; i <= 9; ++i) cams << QStringLiteral("Kamera %1").arg(i);
    EXPECT_EQ(captions(page_.cameraFilterMenu()), cams);
}

TEST_F(EvtLogPageTest, TickedCameraEntriesFilterTheGrid) {
    raw_.fillEvtLog(100);
    open();
    page_.cameraFilterMenu()->actions()[0]->trigger();  // "System -"
    page_.cameraFilterMenu()->actions()[3]->trigger();  // "Kamera 3"
    // Ticked cameras widen the choice: a row passes when it matches either entry, here 20 of the
    // 100 rows.
    ASSERT_EQ(page_.model()->rowCount(), 20);
    for (int r = 0; r < 20; ++r) EXPECT_TRUE(page_.model()->row(r).camId == 0 || page_.model()->row(r).camId == 3);
    page_.kindFilterMenu()->actions()[2]->trigger();  // "Błędy"
    for (int r = 0; r < page_.model()->rowCount(); ++r) EXPECT_EQ(page_.model()->row(r).kind, kEvtError);
    // Triggering a checkable action flips it, so just the ticked ones are triggered. With no tick
    // left the filter is gone and the 100 rows return.
    for (QMenu* m : {page_.cameraFilterMenu(), page_.kindFilterMenu()})
        for (QAction* a : m->actions())
            if (a->isChecked()) a->trigger();
    EXPECT_EQ(page_.model()->rowCount(), 100);
}

TEST_F(EvtLogPageTest, ClearAsksAndOnlyYesEmptiesTheTable) {
    raw_.fillEvtLog(25);
    open();
    {
        // This recorder answers No. The block ends its life before the second recorder, which
        // answers Yes, is made.
        apptest::MessageBoxRecorder boxes(mb::kIdNo);
        page_.clearLog();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Dziennik zostanie wyczyszczony. Czy kontynuować?"));
        EXPECT_EQ(boxes.shown()[0].flags, mb::kYesNo | mb::kIconQuestion);
    }
    EXPECT_EQ(raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), 25);
    EXPECT_EQ(page_.model()->rowCount(), 25);
    {
        apptest::MessageBoxRecorder boxes(mb::kIdYes);
        page_.clearLog();
    }
    EXPECT_EQ(raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), 0);
    // The table must still exist after clearing: its rows are deleted, but the table is not
    // dropped, and the dataset on it stays open.
    EXPECT_EQ(raw_.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'EvtLog'")).toInt(), 1);
    EXPECT_EQ(page_.model()->rowCount(), 0);
    EXPECT_TRUE(db_.EvtLog().isOpen());
    EXPECT_TRUE(db_.EvtLog().isEmpty());
}

TEST_F(EvtLogPageTest, FilterBuilderConditionsCombineAndCancelKeepsThem) {
    raw_.fillEvtLog(60);
    open();
    // The editor function stands in for the dialog: it changes the filter in place and returns
    // true to accept it or false to cancel.
    page_.setFilterEditor([](TEvtLogBuilderFilter* f) {
        f->kind = kEvtInformation;
        f->textContains = QStringLiteral("Wpis 1");
        return true;
    });
    page_.openFilterBuilder();
    // Informations among "Wpis 1", "Wpis 10".."Wpis 19": i % 3 == 1 → 1, 10, 13, 16, 19.
    EXPECT_EQ(page_.model()->rowCount(), 5);
    // The kind is cleared before cancelling on purpose. If that edit leaked through, "Wpis 1"
    // alone would match 11 rows (1 and 10 to 19) instead of 5.
    page_.setFilterEditor([](TEvtLogBuilderFilter* f) {
        f->kind.reset();
        return false;
    });
    page_.openFilterBuilder();
    EXPECT_EQ(page_.model()->rowCount(), 5);
}

}  // namespace
