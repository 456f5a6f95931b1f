// The calendar driven with the mouse on Qt's offscreen platform: drawing, moving, resizing and
// deleting windows, read back from the Scheduler table; the scale and its gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "tests/app/journal/AppTestSupport.h"
#include "app/schedule/uRecurrenceInfo.h"
#include "app/schedule/uScaleGallery.h"
#include "app/schedule/uSchedulerView.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// The first button is the one that caused the event, the second set is what is held after it: a
// move has no causing button, and a release leaves none held. sendEvent returns only after the
// widget has handled the event, so a local event object is enough and results can be read straight
// away.
void sendMouse(QWidget* w, QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The halfway move gives the view an intermediate position before the final one, so a drag must
// end by its last point and not add up partial steps.
void drag(QWidget* w, const QPoint& from, const QPoint& to) {
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void click(QWidget* w, const QPoint& p, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonPress, p, button, button);
    sendMouse(w, QEvent::MouseButtonRelease, p, button, Qt::NoButton);
}

// Start and finish stay as the stored text, so the tests also pin the format written, down to the
// milliseconds.
struct Row {
    QString start, finish;
    int type;
    QByteArray rule;
};

// Each test gets its own station, database, store and view. Mouse input goes into the view and
// results are read from the table, so a change that was only drawn and not stored fails.
class SchedulerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.OpenSettingsDatabase(station_.databasePath());
        // A fixed Wednesday keeps the shown week, and with it every expected date, independent of
        // the day the test runs.
        view_.today = [] { return QDate(2026, 12, 9); };  // the week of Monday 2026-12-07
        view_.setStore(&store_);
        // Mouse positions are computed from the view's own layout, so it needs a known size before
        // the first event.
        view_.resize(900, 600);
        view_.show();
    }
    std::vector<Row> rows() {
        // The rows are read through a separate connection to the same file, so they show what was
        // written and not what the view or store remembers.
        RawDb raw(station_.databasePath());
        std::vector<Row> out;
        // The stored ISO texts sort in time order, so an index in the result follows the window's
        // start, not the order of adding.
        const QStringList ids = raw.column(QStringLiteral("SELECT ID FROM Scheduler ORDER BY Start"));
        for (const QString& id : ids)
            out.push_back({raw.scalar(QStringLiteral("SELECT Start FROM Scheduler WHERE ID = ?"), {id}).toString(),
                           raw.scalar(QStringLiteral("SELECT Finish FROM Scheduler WHERE ID = ?"), {id}).toString(),
                           raw.scalar(QStringLiteral("SELECT EventType FROM Scheduler WHERE ID = ?"), {id}).toInt(),
                           raw.scalar(QStringLiteral("SELECT RecurrenceInfo FROM Scheduler WHERE ID = ?"), {id})
                               .toByteArray()});
        return out;
    }
    // Days are counted from Monday 7 December: add(4, 18:00, 5, 06:00) is Friday the 11th to
    // Saturday the 12th.
    QString add(int day, QTime from, int day2, QTime to) {
        const QString id = store_.addWindow(TScheduleRules::wall(QDate(2026, 12, 7 + day), from),
                                            TScheduleRules::wall(QDate(2026, 12, 7 + day2), to));
        // The window went straight into the store, past the view, so the view must read the table
        // again before the mouse can find it.
        view_.reload();
        return id;
    }
    // Inside the cell that starts at the minute (not on its line).
    QPoint cell(int day, int minute) { return view_.pointAt(day, minute) + QPoint(0, TSchedulerView::kRowHeight / 2); }

    // The order of these members matters. The store keeps the address of the database, and
    // destruction runs backwards: view, store, database, then the station with its files.
    apptest::InstalledStation station_;
    TSettingsDatabase db_;
    TScheduleStore store_{&db_};
    TSchedulerView view_;
};

TEST_F(SchedulerViewTest, HeadersAreTheWeekdaysFullNamesMondayFirst) {
    // Columns count from 0, while the weekday in a stored rule counts from 1, so column 0 is day
    // 1.
    EXPECT_EQ(TSchedulerView::dayCaption(0), QStringLiteral("poniedziałek"));
    EXPECT_EQ(TSchedulerView::dayCaption(6), QStringLiteral("niedziela"));
    EXPECT_EQ(view_.weekStart(), QDate(2026, 12, 7));
}

TEST_F(SchedulerViewTest, DrawingStoresAWeeklyPatternOnTheWeekdayOfItsStart) {
    int changed = 0;
    QObject::connect(&view_, &TSchedulerView::scheduleChanged, [&changed] { ++changed; });
    // The row under the release belongs to the window. At 60 minutes a row, ending in the 11:00
    // row gives a finish of 12:00.
    drag(&view_, cell(1, 8 * 60), cell(1, 11 * 60));  // Tuesday, rows 08:00 to 11:00
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, QStringLiteral("2026-12-08T08:00:00.000"));
    EXPECT_EQ(r[0].finish, QStringLiteral("2026-12-08T12:00:00.000"));
    EXPECT_EQ(r[0].type, kSchedPattern);
    EXPECT_EQ(decodeRecurrenceInfo(r[0].rule)->DayOfWeek, 2);
    // The drag sends four mouse events but must report a single change.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(view_.hasSelection());  // the new window is selected
    // Drawn upwards: the same span.
    drag(&view_, cell(3, 11 * 60), cell(3, 8 * 60));
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].start, QStringLiteral("2026-12-10T08:00:00.000"));
    EXPECT_EQ(rows()[1].finish, QStringLiteral("2026-12-10T12:00:00.000"));
}

TEST_F(SchedulerViewTest, DrawingAcrossMidnightGivesOneWindowShownOnBothDays) {
    drag(&view_, cell(2, 22 * 60), cell(3, 1 * 60));  // Wednesday 22:00 to Thursday's 01:00 row
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, QStringLiteral("2026-12-09T22:00:00.000"));
    EXPECT_EQ(r[0].finish, QStringLiteral("2026-12-10T02:00:00.000"));
    // The weekday is that of the start, Wednesday, although the window ends on Thursday.
    EXPECT_EQ(decodeRecurrenceInfo(r[0].rule)->DayOfWeek, 3);
    ASSERT_EQ(view_.shownWindows().size(), 1u);
    // Both columns show it: a click in Thursday's early rows selects the same window.
    click(&view_, cell(0, 12 * 60));
    // Drawing left the window selected. Clearing that first means the selection checked next can
    // only come from the click in Thursday's column.
    EXPECT_FALSE(view_.hasSelection());
    click(&view_, cell(3, 0));
    EXPECT_EQ(view_.selectedId(), view_.shownWindows()[0].EntryId);
}

TEST_F(SchedulerViewTest, MovingAWindowMovesThePatternToTheNewDayAndTime) {
    const QString id = add(0, QTime(8, 0), 0, QTime(12, 0));
    // The window moves by the distance between the two cells, not to the pointer. It is grabbed at
    // 09:00, one hour inside, and dropped at 11:00, so the start goes from 08:00 to 10:00 and the
    // four-hour length stays.
    drag(&view_, cell(0, 9 * 60), cell(2, 11 * 60));  // two days right, two hours later
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, QStringLiteral("2026-12-09T10:00:00.000"));
    EXPECT_EQ(r[0].finish, QStringLiteral("2026-12-09T14:00:00.000"));
    EXPECT_EQ(decodeRecurrenceInfo(r[0].rule)->DayOfWeek, 3);
    // The id survives the move, so the existing pattern is changed and not replaced by a new one.
    EXPECT_EQ(view_.selectedId(), id);
}

TEST_F(SchedulerViewTest, ResizingEitherEdgeChangesOnlyThatEnd) {
    add(0, QTime(8, 0), 0, QTime(12, 0));
    // Two pixels above the finish line is still inside the window but close enough to grab its
    // edge. The release lies on the 15:00 line itself, and the end takes that time; unlike in
    // drawing, no further row is added.
    drag(&view_, view_.pointAt(0, 12 * 60) - QPoint(0, 2), view_.pointAt(0, 15 * 60));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].start, QStringLiteral("2026-12-07T08:00:00.000"));
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-07T15:00:00.000"));
    // The same grip from the other side: two pixels below the start line takes hold of the upper
    // edge.
    drag(&view_, view_.pointAt(0, 8 * 60) + QPoint(0, 2), view_.pointAt(0, 6 * 60));
    EXPECT_EQ(rows()[0].start, QStringLiteral("2026-12-07T06:00:00.000"));
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-07T15:00:00.000"));
    // The end dragged past midnight into Tuesday's column.
    drag(&view_, view_.pointAt(0, 15 * 60) - QPoint(0, 2), view_.pointAt(1, 3 * 60));
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-08T03:00:00.000"));
    // The end never passes its start: at least one row remains.
    drag(&view_, view_.pointAt(1, 3 * 60) - QPoint(0, 2), view_.pointAt(0, 2 * 60));
    // The start is 06:00 and the pointer went up to 02:00, so the end stops at 07:00, one row of
    // 60 minutes after the start.
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-07T07:00:00.000"));
}

TEST_F(SchedulerViewTest, SelectingWithEitherButtonAndDeletingRemovesThePattern) {
    add(0, QTime(8, 0), 0, QTime(12, 0));
    add(4, QTime(18, 0), 5, QTime(6, 0));
    std::vector<bool> selection;
    QObject::connect(&view_, &TSchedulerView::selectionChanged, [&selection](bool any) { selection.push_back(any); });
    click(&view_, cell(4, 20 * 60), Qt::RightButton);
    ASSERT_TRUE(view_.hasSelection());
    // The right button selects too, and one click gives one signal.
    EXPECT_EQ(selection, std::vector<bool>{true});
    // The selection moves to Monday's window, so the key must delete that one and leave Friday's,
    // which was selected before.
    click(&view_, cell(0, 9 * 60));
    // The key event is sent directly to the view, so the test does not depend on keyboard focus.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&view_, &del);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, QStringLiteral("2026-12-11T18:00:00.000"));
    EXPECT_FALSE(view_.hasSelection());
    EXPECT_FALSE(selection.back());
    // Deleting the window of another week deletes the pattern with its own rows.
    RawDb(station_.databasePath())
        .exec(QStringLiteral("INSERT INTO Scheduler (ID, Start, Finish, EventType, ParentID) "
                             "SELECT '{00000000-0000-0000-0000-0000000000AA}', Start, Finish, 4, ID FROM Scheduler"));
    // The extra row was written past the store and names the pattern as its parent; the view must
    // load it before the deletion.
    view_.reload();
    click(&view_, cell(5, 2 * 60));  // Saturday's early rows: the window over midnight
    ASSERT_TRUE(view_.hasSelection());
    view_.deleteSelected();
    // Both rows must be gone: the pattern and the row that points to it through ParentID.
    EXPECT_TRUE(rows().empty());
}

TEST_F(SchedulerViewTest, AddPutsAnHourAtTheClickedCellAndTheScaleSnapsDrawing) {
    // A click on an empty cell selects nothing, but the view remembers the cell, and addEvent uses
    // it as the start.
    click(&view_, cell(6, 7 * 60));
    EXPECT_FALSE(view_.hasSelection());
    view_.addEvent();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].start, QStringLiteral("2026-12-13T07:00:00.000"));
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-13T08:00:00.000"));
    EXPECT_TRUE(view_.hasSelection());

    // With 15-minute rows the same drawing rule gives finer times: the 08:15 and 08:30 rows are
    // both included, so the window ends at 08:45.
    view_.setScale(15);
    EXPECT_EQ(view_.scale(), 15);
    drag(&view_, cell(4, 8 * 60 + 15), cell(4, 8 * 60 + 30));  // scrolls the rows into view
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].start, QStringLiteral("2026-12-11T08:15:00.000"));  // by start: before Sunday's
    EXPECT_EQ(rows()[0].finish, QStringLiteral("2026-12-11T08:45:00.000"));
    view_.setScale(7);  // not offered: ignored
    EXPECT_EQ(view_.scale(), 15);
}

TEST_F(SchedulerViewTest, GalleryHoverPreviewsAScaleAndLeavingReturnsToTheSelectedOne) {
    TScaleGallery gallery;
    // Choosing changes the view's scale, while hovering changes only what it shows. The view
    // therefore keeps two values, scale() and shownScale(), which differ only during a preview.
    QObject::connect(&gallery, &TScaleGallery::scaleSelected, &view_, &TSchedulerView::setScale);
    QObject::connect(&gallery, &TScaleGallery::scaleHovered, &view_, &TSchedulerView::previewScale);
    QObject::connect(&gallery, &TScaleGallery::hoverEnded, &view_, &TSchedulerView::endPreview);
    QStringList captions;
    for (const int m : TScaleGallery::kScales) captions << gallery.item(m)->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("60 minut"), QStringLiteral("30 minut"), QStringLiteral("15 minut"),
                                     QStringLiteral("10 minut"), QStringLiteral("6 minut"), QStringLiteral("5 minut")}));
    // The gallery and the view both begin at 60, so no first synchronising step is needed.
    EXPECT_EQ(gallery.selectedScale(), 60);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(gallery.item(5), &enter);
    EXPECT_EQ(view_.shownScale(), 5);
    EXPECT_EQ(view_.scale(), 60);
    QEvent leave(QEvent::Leave);
    // The leave event goes to the gallery as a whole, not to the item, and that is what ends the
    // preview.
    QCoreApplication::sendEvent(&gallery, &leave);
    EXPECT_EQ(view_.shownScale(), 60);
    gallery.item(10)->click();
    EXPECT_EQ(view_.scale(), 10);
    QCoreApplication::sendEvent(gallery.item(30), &enter);
    EXPECT_EQ(view_.shownScale(), 30);
    QCoreApplication::sendEvent(&gallery, &leave);
    // The preview falls back to the scale chosen last, 10, and not to the initial 60.
    EXPECT_EQ(view_.shownScale(), 10);
}

}  // namespace
