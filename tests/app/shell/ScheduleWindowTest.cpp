// The schedule in the main window: the tab "Przechwytywanie" with its ribbon and calendar, the
// reminder switching capture on through the real capture switch, the user's "Stop" holding the
// window, and a screenshot of the week with three windows, one over midnight.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "app/journal/uEventLog.h"
#include "app/schedule/uReminder.h"
#include "app/schedule/uScheduleControl.h"
#include "app/schedule/uSchedulerView.h"
#include "app/recording/uRecordingControl.h"
#include "app/settings/uDatabase.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::RawDb;

// Drives the capture schedule through a real main window, from a stored time window to running
// capture. A schedule check finds the window around the present moment and starts the reminder's
// countdown; when that runs out, the recording control starts capture, while Cancel suspends the
// checks. Tests call the timer handlers directly instead of waiting for the 20 second timer.
// Outcomes are read from the controls, the Scheduler table and the event log.
class ScheduleWindowTest : public ::testing::Test {
protected:
    void SetUp() override { window_.start(station_.databasePath()); }
    QToolButton* button(const char* name) { return window_->ribbon()->findChild<QToolButton*>(QLatin1String(name)); }
    // Qt counts weekdays from Monday = 1 to Sunday = 7, so a Wednesday goes back 1 - 3 = -2 days
    // and a Sunday 1 - 7 = -6, staying in the same week.
    QDate monday() const {
        const QDate d = QDate::currentDate();
        return d.addDays(1 - d.dayOfWeek());
    }
    // Days are offsets from this week's Monday. Start and end have their own day so that a window
    // can cross midnight: (2, 18:00, 3, 07:00) runs from Wednesday evening to Thursday morning.
    QString addWindow(int day, QTime from, int day2, QTime to) {
        return window_->scheduleControl()->store().addWindow(TScheduleRules::wall(monday().addDays(day), from),
                                                             TScheduleRules::wall(monday().addDays(day2), to));
    }
    // Flushes first, so that lines still waiting to be written are in the table. Rowid order is
    // the order of writing, which lets tests compare positions to see what was logged first.
    QStringList log() {
        FlushLog();
        return RawDb(station_.databasePath()).column(QStringLiteral("SELECT Text FROM EvtLog ORDER BY rowid"));
    }

    // Declared first, so the database is there before the window starts and is removed only after
    // the window is gone.
    apptest::InstalledStation station_;
    apptest::MessageBoxRecorder boxes_;
    apptest::MainWindowOnStation window_;
};

TEST_F(ScheduleWindowTest, TabHasTheScaleGalleryTheCommandsAndTheCalendarPage) {
    EXPECT_EQ(button("bScheduler")->text(), QStringLiteral("Harmonogram przechwytywania"));
    button("bScheduler")->click();
    EXPECT_EQ(window_->ribbon()->visibleContextTab(), QStringLiteral("rtsScheduler"));
    EXPECT_EQ(window_->pc()->currentWidget()->objectName(), QStringLiteral("tsScheduler"));
    QStringList groups;
    for (TRibbonGroup* g : window_->ribbon()->tabByName(QStringLiteral("rtsScheduler"))->findChildren<TRibbonGroup*>())
        groups << g->caption();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Harmonogram"), QStringLiteral("Zamknij")}));
    auto* gallery = window_->ribbon()->findChild<QWidget*>(QStringLiteral("gSchedulerScale"));
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->accessibleName(), QStringLiteral("Skala"));
    EXPECT_EQ(button("bSchedulerEventAdd")->text(), QStringLiteral("Dodaj"));
    // Nothing is selected yet and the schedule is not suspended, so neither command has anything
    // to act on.
    EXPECT_FALSE(button("bSchedulerEventSub")->isEnabled());
    EXPECT_FALSE(button("bSchedulerEnableAgain")->isEnabled());
    EXPECT_TRUE(window_->TimSched.isActive());
    EXPECT_EQ(window_->TimSched.interval(), 20000);

    // "Usuń" follows the selection and deletes the selected window's pattern.
    addWindow(0, QTime(8, 0), 0, QTime(16, 0));
    TSchedulerView* view = window_->schedulerView();
    // The window went into the store behind the view's back, so the view has to load it before it
    // can be clicked.
    view->reload();
    window_->show();
    // pointAt depends on the view's layout, so coordinates are usable only once the view is
    // visible with a real height.
    ASSERT_TRUE(apptest::spinUntil([view] { return view->isVisible() && view->height() > 100; }, 5000));
    view->setScale(60);
    // 9:00 on Monday lies inside the 8:00-16:00 window; the 5 pixels move the point off the row's
    // upper edge.
    const QPoint p = view->pointAt(0, 9 * 60) + QPoint(0, 5);
    // The right button has to select as well. sendEvent handles the press before returning, so the
    // selection can be checked at once.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    EXPECT_TRUE(button("bSchedulerEventSub")->isEnabled());
    button("bSchedulerEventSub")->click();
    EXPECT_EQ(RawDb(station_.databasePath()).scalar(QStringLiteral("SELECT count(*) FROM Scheduler")).toInt(), 0);
    EXPECT_FALSE(button("bSchedulerEventSub")->isEnabled());
    button("bSchedulerEventAdd")->click();
    EXPECT_EQ(RawDb(station_.databasePath()).scalar(QStringLiteral("SELECT count(*) FROM Scheduler")).toInt(), 1);
}

TEST_F(ScheduleWindowTest, ReminderStartsCaptureByScheduleAndTheUsersStopHoldsTheWindow) {
    // A window around the present moment (it may cross midnight; the calendar allows that).
    const QDateTime now = QDateTime::currentDateTime();
    // One hour either way keeps the moment inside the window however long the test takes. At 00:30
    // the start falls on the previous day at 23:30, hence the separate dates.
    const QDateTime from = now.addSecs(-3600), to = now.addSecs(3600);
    window_->scheduleControl()->store().addWindow(TScheduleRules::wall(from.date(), from.time()),
                                                  TScheduleRules::wall(to.date(), to.time()));
    window_->openEventLog();  // another page: the schedule shows "Monitoring" before it starts
    TfReminder* reminder = window_->reminder();
    window_->scheduleControl()->TimSchedTimer();
    ASSERT_TRUE(reminder->counting());
    EXPECT_EQ(reminder->pb()->value(), 15);
    // Each call stands for one second of the countdown, so the loop runs it out without waiting.
    for (int i = 0; i < TfReminder::kCountdownSeconds; ++i) reminder->TimerTimer();
    EXPECT_FALSE(reminder->counting());
    TRecordingControl* rc = window_->recordingControl();
    // Capture does not have to be up when the countdown ends, so the test waits for it.
    ASSERT_TRUE(apptest::spinUntil([rc] { return rc->IsCapturing; }, 10000));
    EXPECT_TRUE(rc->CaptureByScheduleFlag);
    EXPECT_EQ(window_->pc()->currentWidget()->objectName(), QStringLiteral("tsPreview"));
    EXPECT_TRUE(button("spRec")->isChecked());
    QStringList lines = log();
    const qsizetype started = lines.indexOf(QStringLiteral("Uruchamianie przechwytywania wg harmonogramu."));
    // indexOf gives -1 for a missing line. Without this check a missing first line would let the
    // order test below pass, since 0 > -1.
    ASSERT_GE(started, 0);
    EXPECT_GT(lines.indexOf(QStringLiteral("Przechwytywanie uruchomione")), started);

    // The user's "Stop": capture goes off and the window does not start it again.
    button("spStop")->click();
    EXPECT_FALSE(rc->IsCapturing);
    EXPECT_FALSE(rc->CaptureByScheduleFlag);
    // The moment is still inside the window, so without the hold this check would start a new
    // countdown.
    window_->scheduleControl()->TimSchedTimer();
    EXPECT_FALSE(reminder->counting());
    EXPECT_EQ(window_->scheduleControl()->heldWindows().size(), 1u);
    lines = log();
    // Only the beginning is compared, because the rest of the line is not fixed here.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("Przechwytywanie zatrzymane przez użytkownika w oknie harmonogramu"));
    }));
}

TEST_F(ScheduleWindowTest, CancelSuspendsAndTheRibbonButtonEnablesAgain) {
    const QDateTime now = QDateTime::currentDateTime();
    // The offsets are added to the complete date and time, so crossing midnight carries into the
    // date.
    window_->scheduleControl()->store().addWindow(TScheduleRules::wall(now.date(), now.time()).addSecs(-600),
                                                  TScheduleRules::wall(now.date(), now.time()).addSecs(3600));
    window_->show();
    window_->scheduleControl()->TimSchedTimer();
    TfReminder* reminder = window_->reminder();
    ASSERT_TRUE(reminder->isVisible());
    EXPECT_TRUE(reminder->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(reminder->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(reminder->windowTitle(), QStringLiteral("Harmonogram przechwytywania"));
    reminder->bCancel()->click();
    // The suspension may arrive after the click has returned, so the stopped timer is awaited.
    ASSERT_TRUE(apptest::spinUntil([this] { return !window_->TimSched.isActive(); }, 5000));
    EXPECT_TRUE(button("bSchedulerEnableAgain")->isEnabled());
    EXPECT_FALSE(window_->recordingControl()->IsCapturing);
    button("bSchedulerEnableAgain")->click();
    EXPECT_TRUE(window_->TimSched.isActive());
    EXPECT_FALSE(button("bSchedulerEnableAgain")->isEnabled());
    // No check is called by hand here: enabling again must run one at once, and the window still
    // open brings the countdown back.
    EXPECT_TRUE(reminder->counting());
    reminder->bCancel()->click();  // leaves nothing running for the shutdown
}

// Three windows: Monday 08:00-16:00, Wednesday 18:00 to Thursday 07:00 (over midnight) and
// Saturday 09:30-13:00.
TEST_F(ScheduleWindowTest, ScreenshotOfTheWeekWithThreeWindows) {
    addWindow(0, QTime(8, 0), 0, QTime(16, 0));
    addWindow(2, QTime(18, 0), 3, QTime(7, 0));
    addWindow(5, QTime(9, 30), 5, QTime(13, 0));
    window_->resize(1200, 860);
    window_->show();
    button("bScheduler")->click();
    TSchedulerView* view = window_->schedulerView();
    ASSERT_TRUE(apptest::spinUntil([view] { return view->isVisible() && view->height() > 500; }, 5000));
    view->pointAt(0, 0);  // scrolled to the top
    QApplication::processEvents();
    const QImage shot = window_->grab().toImage();
    shot.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/scheduler-week.png"));

    // The window over midnight appears in two day columns but counts once.
    ASSERT_EQ(view->shownWindows().size(), 3u);
    // Grabbing the view alone makes pointAt's coordinates valid in the picture, with no offset for
    // its place in the main window.
    const QImage calendar = view->grab().toImage();
    const qreal dpr = calendar.devicePixelRatio();
    // Aims at the middle of a row, away from grid lines, and scales by the pixel ratio because
    // pointAt counts logical pixels and the image physical ones. Grey has equal red and blue, so a
    // lead of more than 60 for blue marks a window.
    auto isWindowColour = [&](int day, int minute) {
        const QPoint p = view->pointAt(day, minute) + QPoint(0, TSchedulerView::kRowHeight / 2);
        const QColor c = calendar.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
        return c.blue() > c.red() + 60;  // the windows' blue, not the grey grid
    };
    // Wednesday 20:00 and Thursday 03:00 test both halves of the window over midnight, and
    // Thursday 08:00 tests that it ends at 07:00. The other false probes lie after Monday's window
    // or on days without one.
    const struct {
        int day, minute;
        bool window;
    } probes[] = {
        {0, 9 * 60, true},  {0, 17 * 60, false}, {2, 20 * 60, true}, {3, 3 * 60, true},
        {3, 8 * 60, false}, {5, 10 * 60, true},  {6, 10 * 60, false}, {1, 12 * 60, false},
    };
    for (const auto& pr : probes) EXPECT_EQ(isWindowColour(pr.day, pr.minute), pr.window) << pr.day << " " << pr.minute;
}

}  // namespace
