// The schedule driving capture on a simulated clock: TimSched's checks every 20 s and the
// reminder's seconds are called at their simulated moments, the reminder's message is delivered
// as the event loop would deliver it, and a stand-in capture switch records when capture went on
// and off. A week runs in well under a second.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <ctime>
#include <memory>
#include <optional>

#include "tests/app/journal/AppTestSupport.h"
#include "app/journal/uEventLog.h"
#include "app/schedule/uReminder.h"
#include "app/schedule/uScheduleControl.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uCaptureStartSettings.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// Local wall-clock times of the simulation's zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
}

// The control reaches its surroundings through callbacks set in SetUp: the time comes from t_, and
// the capture state from capturing_ and flag_. A test adds windows, sets the clock with startAt,
// advances it with runUntil and then examines switches_.
class ScheduleSim : public ::testing::Test {
protected:
    struct Switch {
        QDateTime at;
        bool on;
    };

    void SetUp() override {
        db_.OpenSettingsDatabase(station_.databasePath());
        journal_.setDatabase(&db_);
        setMainJournal(&journal_);
        main_.resize(800, 600);
        timSched_.setInterval(TScheduleControl::kCheckIntervalMs);
        reminder_ = std::make_unique<TfReminder>(&main_);
        // The control is handed raw pointers to the reminder and the timer, so TearDown destroys
        // it before the reminder.
        control_ = std::make_unique<TScheduleControl>(TScheduleStore(&db_), reminder_.get(), &timSched_);
        control_->now = [this] { return QDateTime::fromMSecsSinceEpoch(t_); };
        control_->isCapturing = [this] { return capturing_; };
        control_->captureByScheduleFlag = [this] { return flag_; };
        control_->setCaptureByScheduleFlag = [this](bool on) { flag_ = on; };
        // The setting is read from the database at each call, so a test can change it in the
        // middle of a run and later checks see the new value.
        control_->schedCap = [this] { return readCaptureStartSettings(db_).SchedCap; };
        control_->pressCapture = [this](bool on) { press(on); };
        control_->setEnableAgainButton(&enableAgain_);
        enableAgain_.setEnabled(false);
    }
    void TearDown() override {
        // The main journal is a member of this fixture, so the global pointer is cleared before
        // the member goes away.
        setMainJournal(nullptr);
        control_.reset();
        reminder_.reset();
    }

    // The capture switch as Part of the window: "Stop" clears the schedule's flag.
    void press(bool on) {
        // A press that changes nothing leaves no record, so the entries in switches_ alternate
        // between on and off.
        if (capturing_ == on) return;
        capturing_ = on;
        if (!on) flag_ = false;
        switches_.push_back({QDateTime::fromMSecsSinceEpoch(t_), on});
    }
    // The user presses "Stop" while capture is on.
    void userStop() {
        if (!capturing_) return;
        // ManualStop is told while capturing_ and flag_ still describe the running capture;
        // press(false) clears them afterwards.
        control_->ManualStop();
        press(false);
    }

    // Capture off, no check pending: a fresh run of the same station.
    void resetRun() {
        // The clock, the stored windows and the control's own state are left alone, so a test can
        // replay the same window from another starting moment.
        switches_.clear();
        capturing_ = flag_ = false;
        nextCheck_.reset();
        timSched_.stop();
    }
    void startAt(const QDateTime& t) {
        // With no check pending, the first one falls a full interval after t, not at t itself. A
        // check left from an earlier run would keep its old moment, which is why repeated runs
        // call resetRun first.
        t_ = t.toMSecsSinceEpoch();
        timSched_.start();
    }
    // Runs the timers' handlers at their simulated moments until `end`.
    void runUntil(const QDateTime& endTime) {
        const qint64 end = endTime.toMSecsSinceEpoch();
        for (;;) {
            // Handlers may start or stop either timer, so both are looked at again on each pass. A
            // timer newly seen active gets its first moment counted from t_: a countdown begun by
            // a check at 08:00:20 first ticks at 08:00:21.
            if (timSched_.isActive() && !nextCheck_) nextCheck_ = t_ + TScheduleControl::kCheckIntervalMs;
            if (!timSched_.isActive()) nextCheck_.reset();
            if (reminder_->Timer.isActive() && !nextTick_) nextTick_ = t_ + 1000;
            if (!reminder_->Timer.isActive()) nextTick_.reset();
            // The value end + 1 means that nothing is due. A moment equal to end is still handled,
            // so running until 08:00:10 includes a check due at 08:00:10.
            qint64 next = end + 1;
            if (nextCheck_) next = std::min(next, *nextCheck_);
            if (nextTick_) next = std::min(next, *nextTick_);
            if (next > end) break;
            t_ = next;
            // When a tick and a check fall on the same millisecond the tick goes first, and the
            // check follows on the next pass with the clock unchanged. The due moment is advanced
            // before the handler runs, so the rhythm does not depend on what the handler does.
            if (nextTick_ && *nextTick_ == t_) {
                *nextTick_ += 1000;
                reminder_->TimerTimer();
                if (reminderShownHook_) reminderShownHook_();
            } else {
                *nextCheck_ += TScheduleControl::kCheckIntervalMs;
                control_->TimSchedTimer();
                if (reminderShownHook_) reminderShownHook_();
            }
            // Messages posted by the handler are delivered before the clock moves, so a switch
            // they cause is recorded with the time of the tick or check behind it.
            QCoreApplication::sendPostedEvents();
            ++steps_;
        }
        // The clock ends exactly at end even if the last handler ran earlier. Pending moments are
        // kept, so a following runUntil continues in the same 20-second phase.
        t_ = end;
    }
    // A weekly window as the calendar makes it.
    QString addWindow(const QDateTime& start, const QDateTime& finish) {
        // Only the date and the time of day are passed on, and the zone of the arguments is
        // dropped. The summer-time test depends on this when it passes UTC values as carriers of
        // wall-clock times.
        return control_->store().addWindow(TScheduleRules::wall(start.date(), start.time()),
                                           TScheduleRules::wall(finish.date(), finish.time()));
    }
    QStringList logTexts() {
        // The log is flushed first because the texts are read through a separate connection to the
        // database file.
        FlushLog();
        RawDb raw(station_.databasePath());
        return raw.column(QStringLiteral("SELECT Text FROM EvtLog ORDER BY rowid"));
    }

    // Members are destroyed in reverse order, so the station that supplies the database path
    // outlives the connection and the journal using it.
    apptest::InstalledStation station_;
    TSettingsDatabase db_;
    TEventJournal journal_;
    QWidget main_;
    QTimer timSched_;
    QToolButton enableAgain_;
    std::unique_ptr<TfReminder> reminder_;
    std::unique_ptr<TScheduleControl> control_;
    std::function<void()> reminderShownHook_;

    qint64 t_ = 0;
    // Empty means that the timer is stopped or has not been given a moment yet.
    std::optional<qint64> nextCheck_, nextTick_;
    bool capturing_ = false;
    bool flag_ = false;
    std::vector<Switch> switches_;
    int steps_ = 0;
};

// Monday 2026-12-07 08:00-16:00, whatever the phase of the 20-s check: capture starts by
// 08:00:35, stops at the first check at or after 16:00, and does so again the next Monday.
TEST_F(ScheduleSim, MondayWindowStartsBy0800_35AndStopsAtTheFirstCheckAfter1600EveryWeek) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    // Starting at 07:59:40 puts a check exactly on 08:00:00, the edge of the window.
    const QDateTime begin = local(2026, 12, 7, 7, 59, 40);
    startAt(begin);
    // Seven days and nine hours later is 16:59:40 on the next Monday, past the end of the second
    // window.
    runUntil(begin.addDays(7).addSecs(9 * 3600));
    ASSERT_EQ(switches_.size(), 4u);
    for (int week = 0; week < 2; ++week) {
        // Even entries are starts and odd ones stops, so the second week uses entries 2 and 3.
        const Switch& on = switches_[size_t(week * 2)];
        const Switch& off = switches_[size_t(week * 2 + 1)];
        const QDateTime windowStart = local(2026, 12, 7, 8, 0).addDays(7 * week);
        EXPECT_TRUE(on.on);
        EXPECT_GT(on.at, windowStart);
        // The 35 seconds are a wait of up to 20 for the next check plus the 15-second countdown.
        EXPECT_LE(on.at, windowStart.addSecs(35));
        EXPECT_FALSE(off.on);
        EXPECT_GE(off.at, windowStart.addSecs(8 * 3600));
        EXPECT_LT(off.at, windowStart.addSecs(8 * 3600 + 20));
    }
    // The run lasts 637200 seconds, which at one check per 20 seconds makes 31860 checks, with the
    // countdown ticks on top.
    EXPECT_GT(steps_, 30000);  // every check of the week ran
    const QStringList log = logTexts();
    EXPECT_EQ(log.count(QStringLiteral("Uruchamianie przechwytywania wg harmonogramu.")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Zatrzymywanie przechwytywania wg harmonogramu.")), 2);
}

TEST_F(ScheduleSim, StartTimeStaysWithin35SecondsForEveryPhaseOfTheCheck) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 9, 0));
    // The phases are 0, 3 and so on up to 18. With phase 3 the checks fall at 07:59:23, 07:59:43
    // and 08:00:03, so capture starts at 08:00:18.
    for (int phase = 0; phase < 20; phase += 3) {
        resetRun();
        startAt(local(2026, 12, 7, 7, 59, 0).addSecs(phase));
        runUntil(local(2026, 12, 7, 8, 2));
        ASSERT_EQ(switches_.size(), 1u) << phase;
        EXPECT_LE(switches_[0].at, local(2026, 12, 7, 8, 0, 35)) << phase;
        EXPECT_GT(switches_[0].at, local(2026, 12, 7, 8, 0, 14)) << phase;  // a check, then 15 s
    }
}

TEST_F(ScheduleSim, SchedCapOffStartsNothingButStillStopsWhatTheScheduleStarted) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    startAt(local(2026, 12, 7, 7, 59, 50));
    runUntil(local(2026, 12, 7, 9, 0));
    ASSERT_EQ(switches_.size(), 1u);
    // Capture is already running with flag_ set when the setting goes off. That flag marks the
    // capture as the schedule's own, so the end of the window still stops it, here at the 16:00:10
    // check.
    setCaptureStartSetting(db_, appcol::SchedCap, false);
    runUntil(local(2026, 12, 7, 16, 0, 30));
    ASSERT_EQ(switches_.size(), 2u);
    EXPECT_FALSE(switches_[1].on);
    // Next Monday nothing starts.
    runUntil(local(2026, 12, 14, 12, 0));
    EXPECT_EQ(switches_.size(), 2u);
    EXPECT_FALSE(reminder_->counting());
}

TEST_F(ScheduleSim, CancelSuspendsUntilEnableAgainWhichChecksAtOnce) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    main_.show();
    startAt(local(2026, 12, 7, 7, 59, 50));
    // The first check falls exactly on this end moment, so the countdown has begun but not one
    // tick has run.
    runUntil(local(2026, 12, 7, 8, 0, 10));
    ASSERT_TRUE(reminder_->counting());
    EXPECT_TRUE(reminder_->isVisible());
    reminder_->bCancel()->click();
    // The click's message to the control is posted, so its effects can be tested only after
    // delivery.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(reminder_->isVisible());
    EXPECT_TRUE(control_->suspended());
    EXPECT_FALSE(timSched_.isActive());
    EXPECT_TRUE(enableAgain_.isEnabled());
    // With timSched_ stopped no checks are due, and the clock passes over the whole week.
    runUntil(local(2026, 12, 14, 12, 0));  // through next Monday's window
    EXPECT_TRUE(switches_.empty());
    control_->bSchedulerEnableAgainClick();
    EXPECT_FALSE(enableAgain_.isEnabled());
    EXPECT_TRUE(timSched_.isActive());
    EXPECT_TRUE(reminder_->counting());  // the press checked at once
    // The full bar shows that a new countdown began, not that the cancelled one went on.
    EXPECT_EQ(reminder_->pb()->value(), TfReminder::kCountdownSeconds);
    const QDateTime pressed = QDateTime::fromMSecsSinceEpoch(t_);
    runUntil(local(2026, 12, 14, 12, 1));
    ASSERT_EQ(switches_.size(), 1u);
    // The equality is exact because the countdown begins at the press itself, with no wait for a
    // 20-second check.
    EXPECT_EQ(switches_[0].at, pressed.addSecs(15));
}

TEST_F(ScheduleSim, CountdownEndsAfter15SecondsWithTheMainWindowShownOrHidden) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    for (const bool shown : {true, false}) {
        resetRun();
        main_.setVisible(shown);
        std::optional<qint64> shownAt;
        bool everVisible = false;
        // The hook runs after each handler and before posted messages, so it catches the moment
        // the countdown begins and any moment the reminder is visible.
        reminderShownHook_ = [&] {
            if (reminder_->counting() && !shownAt) shownAt = t_;
            everVisible = everVisible || reminder_->isVisible();
        };
        // Starting at 08:00:05 gives a check at 08:00:25 and capture at 08:00:40. The hidden case
        // uses the next Monday, so the clock keeps moving forward.
        startAt(local(2026, 12, 7, 8, 0, 5).addDays(shown ? 0 : 7));
        runUntil(local(2026, 12, 7, 8, 1).addDays(shown ? 0 : 7));
        ASSERT_TRUE(shownAt) << shown;
        ASSERT_EQ(switches_.size(), 1u) << shown;
        EXPECT_EQ(switches_[0].at.toMSecsSinceEpoch() - *shownAt, 15000) << shown;
        EXPECT_EQ(everVisible, shown);
        EXPECT_FALSE(reminder_->isVisible());
        EXPECT_TRUE(flag_);
        // Capture is switched off directly rather than by userStop, so the control is not told of
        // a manual stop and holds no window for the second pass.
        press(false);
        // The hook refers to locals of this pass, so it must be gone before they are.
        reminderShownHook_ = nullptr;
    }
}

TEST_F(ScheduleSim, MovingAnOccurrenceMovesEveryWeekAndDeletingItStartsNothing) {
    const QString id = addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    // This week's Monday window becomes Tuesday 10:00-12:00.
    control_->store().moveWindow(id, TScheduleRules::wall(QDate(2026, 12, 8), QTime(10, 0)),
                                 TScheduleRules::wall(QDate(2026, 12, 8), QTime(12, 0)));
    // The run begins a week after the moved occurrence, so the Tuesday start shows that the
    // repetition moved as well.
    startAt(local(2026, 12, 14, 7, 0));
    runUntil(local(2026, 12, 16, 0, 0));
    ASSERT_EQ(switches_.size(), 2u);
    EXPECT_EQ(switches_[0].at.date(), QDate(2026, 12, 15));  // Tuesday, not Monday
    EXPECT_GT(switches_[0].at, local(2026, 12, 15, 10, 0));
    EXPECT_LE(switches_[0].at, local(2026, 12, 15, 10, 0, 35));
    EXPECT_GE(switches_[1].at, local(2026, 12, 15, 12, 0));
    ASSERT_TRUE(control_->store().deleteEntry(id));
    // The span takes in Tuesday 22 December, when the deleted window would have started again.
    runUntil(local(2026, 12, 23, 0, 0));
    EXPECT_EQ(switches_.size(), 2u);
}

TEST_F(ScheduleSim, PlainEntryStartsNothing) {
    RawDb raw(station_.databasePath());
    // The row is written directly because addWindow makes weekly windows; it covers the hours of
    // the other tests and differs in its EventType of 0.
    raw.exec(QStringLiteral("INSERT INTO Scheduler (ID, Start, Finish, EventType) VALUES (?, ?, ?, 0)"),
             {QStringLiteral("{00000000-0000-0000-0000-000000000001}"), QStringLiteral("2026-12-07T08:00:00.000"),
              QStringLiteral("2026-12-07T16:00:00.000")});
    startAt(local(2026, 12, 7, 7, 0));
    runUntil(local(2026, 12, 7, 17, 0));
    EXPECT_TRUE(switches_.empty());
    EXPECT_FALSE(reminder_->counting());
}

TEST_F(ScheduleSim, ManualStopInsideAWindowHoldsUntilItEndsAndIsLogged) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 16, 0));
    addWindow(local(2026, 12, 7, 18, 0), local(2026, 12, 7, 20, 0));
    startAt(local(2026, 12, 7, 7, 59, 50));
    runUntil(local(2026, 12, 7, 10, 0));
    ASSERT_EQ(switches_.size(), 1u);
    userStop();
    EXPECT_FALSE(flag_);
    // This stops one second before the second window opens, so the two switches are the schedule's
    // start and the user's stop.
    runUntil(local(2026, 12, 7, 17, 59, 59));
    EXPECT_EQ(switches_.size(), 2u);  // no restart within the window nor after it ended
    EXPECT_FALSE(reminder_->counting());
    EXPECT_TRUE(control_->heldWindows().empty());  // the hold ended with its window
    runUntil(local(2026, 12, 7, 18, 1));  // the next window starts capture again
    ASSERT_EQ(switches_.size(), 3u);
    EXPECT_TRUE(switches_[2].on);
    // Checks fall 10, 30 and 50 seconds past the minute, so the start comes at 18:00:25.
    EXPECT_LE(switches_[2].at, local(2026, 12, 7, 18, 0, 35));
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Przechwytywanie zatrzymane przez użytkownika w oknie harmonogramu; "
                                            "harmonogram nie uruchomi go ponownie przed końcem tego okna "
                                            "(07.12.2026 16:00).")))
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ScheduleSim, ManualCaptureIsNeitherStartedNorStoppedBySchedule) {
    addWindow(local(2026, 12, 7, 8, 0), local(2026, 12, 7, 9, 0));
    startAt(local(2026, 12, 7, 7, 30));
    // Pressing directly leaves flag_ false, which is how the control tells this capture from one
    // of its own; the end of the window at 09:00 therefore leaves it running.
    press(true);  // the user's "Start"
    runUntil(local(2026, 12, 7, 10, 0));
    EXPECT_EQ(switches_.size(), 1u);
    EXPECT_TRUE(capturing_);
    EXPECT_FALSE(flag_);
}

// The zone of the whole check: the window's ends are Warsaw wall-clock times.
class WarsawScheduleSim : public ScheduleSim {
protected:
    void SetUp() override {
        const QByteArray old = qgetenv("TZ");
        // An unset variable and an empty one both read as an empty array, so whether it was set is
        // kept separately for TearDown.
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        oldTz_ = old;
        // The zone is changed before the base SetUp builds the control, and tzset makes the C
        // library read the variable again.
        qputenv("TZ", "Europe/Warsaw");
        tzset();
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Warsaw"));
        ScheduleSim::SetUp();
    }
    void TearDown() override {
        // The base fixture is taken down while the Warsaw zone still applies, and only then is the
        // old zone put back.
        ScheduleSim::TearDown();
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }
    bool hadTz_ = false;
    QByteArray oldTz_;
};

TEST_F(WarsawScheduleSim, SummerTimeNightsRunEachWindowOnceForItsRealLength) {
    const struct {
        QDate night;
        QTime from, to;
        // This is elapsed time, not the difference of the wall clocks: 01:00 to 04:00 lasts four
        // hours when an hour repeats and two when one is skipped.
        qint64 realSeconds;
    } cases[] = {
        {QDate(2026, 10, 25), QTime(1, 0), QTime(4, 0), 4 * 3600},  // clocks go back at 03:00
        {QDate(2026, 3, 29), QTime(1, 0), QTime(4, 0), 2 * 3600},   // clocks go forward at 02:00
        {QDate(2026, 10, 25), QTime(2, 0), QTime(2, 45), 45 * 60},  // inside the hour that repeats
        {QDate(2026, 3, 29), QTime(2, 15), QTime(2, 45), 30 * 60},  // inside the hour that is skipped
    };
    for (const auto& c : cases) {
        // Two cases share each night, so a window left from an earlier case would overlap the next
        // one.
        RawDb(station_.databasePath()).exec(QStringLiteral("DELETE FROM Scheduler"));
        resetRun();
        // UTC has no skipped hour, so 02:15 on 29 March stays 02:15 here; as a Warsaw time it does
        // not exist.
        addWindow(QDateTime(c.night, c.from, Qt::UTC), QDateTime(c.night, c.to, Qt::UTC));
        const qint64 midnight =
            QDateTime(c.night, QTime(0, 0), QTimeZone("Europe/Warsaw")).toMSecsSinceEpoch();
        t_ = midnight - 3600000;
        timSched_.start();
        // Eight real hours after midnight is 07:00 in October and 09:00 in March, in both cases
        // past the latest window end.
        runUntil(QDateTime::fromMSecsSinceEpoch(midnight + 8 * 3600000LL));
        ASSERT_EQ(switches_.size(), 2u) << c.night.toString().toStdString() << " " << c.from.toString().toStdString();
        // The difference is taken between instants, so a repeated hour counts twice. For the first
        // case the accepted range is 14365 to 14420 seconds.
        const qint64 ran = switches_[0].at.secsTo(switches_[1].at);
        // Started up to 35 s after the window's start and stopped up to 20 s after its end.
        EXPECT_GE(ran, c.realSeconds - 35) << c.from.toString().toStdString();
        EXPECT_LE(ran, c.realSeconds + 20) << c.from.toString().toStdString();
    }
}

}  // namespace
