/*
 * Decides on each timer check whether capture should be started or stopped for the schedule, and
 * carries the decision out through the supplied hooks. A start takes two steps: TimSchedTimer only
 * opens the reminder, and its queued message brings control to WMSchedule, which presses the
 * switch or suspends the checks. Entries are read from the store again for each decision, so edits
 * count from the next check. The list of held windows links ManualStop to the later checks, which
 * pass over those windows.
 */
#include "uScheduleControl.h"

#include <QAbstractButton>
#include <QTimer>

#include "app/settings/uDbErrors.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "uReminder.h"

TScheduleControl::TScheduleControl(TScheduleStore store, TfReminder* reminder, QTimer* timSched, QObject* parent)
    : QObject(parent), store_(std::move(store)), reminder_(reminder), timSched_(timSched) {
    connect(reminder_, &TfReminder::scheduleMessage, this, &TScheduleControl::WMSchedule, Qt::QueuedConnection);
}

QDateTime TScheduleControl::currentTime() const { return now ? now() : QDateTime::currentDateTime(); }

// A window is known by its entry and its start instant, so next week's window of the same pattern
// is not held, nor is one moved to another start.
bool TScheduleControl::isHeld(const TScheduleOccurrence& o) const {
    for (const TScheduleOccurrence& h : held_)
        if (h.EntryId == o.EntryId && h.StartMs == o.StartMs) return true;
    return false;
}

void TScheduleControl::TimSchedTimer() {
    const QDateTime t = currentTime();
    const qint64 ms = t.toMSecsSinceEpoch();
    // Holds are dropped at the very millisecond at which covers() turns false, so a hold lasts no
    // longer than the window it was made from.
    std::erase_if(held_, [ms](const TScheduleOccurrence& h) { return h.FinishMs <= ms; });
    const bool capturing = isCapturing && isCapturing();
    const bool byScheduleFlag = captureByScheduleFlag && captureByScheduleFlag();
    try {
        // An unset schedCap counts as allowed. The reminder is tested both for counting and for
        // being visible, since with the main window hidden it counts without a window, and a
        // second ShowReminder would set the countdown back to 15.
        if (!capturing && !byScheduleFlag && (!schedCap || schedCap()) && !reminder_->counting() &&
            !reminder_->isVisible()) {
            const std::vector<TScheduleOccurrence> active = rules_.activeAt(store_.entries(), t);
            for (const TScheduleOccurrence& o : active)
                if (o.startsCapture() && !isHeld(o)) {
                    reminder_->ShowReminder();
                    return;
                }
            return;
        }
        // Any covering window keeps capture on, even a plain or held one: with 08:00-10:00
        // followed by 10:00-12:00, the check at 10:00 finds the second and does not stop.
        if (byScheduleFlag && capturing && rules_.activeAt(store_.entries(), t).empty()) {
            LogEvent(0, kEvtInformation, QStringLiteral("Zatrzymywanie przechwytywania wg harmonogramu."));
            if (setCaptureByScheduleFlag) setCaptureByScheduleFlag(false);
            if (pressCapture) pressCapture(false);
        }
    } catch (const EDatabaseError& e) {
        // A timer never waits on a dialog: the reason goes to the log, the next check tries again.
        LogEvent(0, kEvtError, QStringLiteral("Błąd odczytu harmonogramu. ") + e.message());
    }
}

void TScheduleControl::WMSchedule(int lParam) {
    if (terminating && terminating()) return;
    if (lParam == 0) {
        // The user may have started capture during the countdown; returning here leaves the
        // by-schedule flag unset, so the end of the window won't stop that capture.
        if (isCapturing && isCapturing()) return;
        LogEvent(0, kEvtInformation, QStringLiteral("Uruchamianie przechwytywania wg harmonogramu."));
        if (showMonitoringPage) showMonitoringPage();
        if (processPendingMessages) processPendingMessages();
        if (setCaptureByScheduleFlag) setCaptureByScheduleFlag(true);
        if (pressCapture) pressCapture(true);
        return;
    }
    if (lParam == 1) {
        suspended_ = true;
        timSched_->stop();
        if (enableAgain_) enableAgain_->setEnabled(true);
        LogEvent(0, kEvtInformation,
                 QStringLiteral("Harmonogram przechwytywania wyłączony do czasu ponownego włączenia."));
    }
}

void TScheduleControl::bSchedulerEnableAgainClick() {
    if (enableAgain_) enableAgain_->setEnabled(false);
    suspended_ = false;
    // Checks at once, as the restarted timer would first fire only after a full interval.
    TimSchedTimer();
    timSched_->start();
}

void TScheduleControl::ManualStop() {
    const QDateTime t = currentTime();
    std::vector<TScheduleOccurrence> active;
    try {
        active = rules_.activeAt(store_.entries(), t);
    } catch (const EDatabaseError& e) {
        LogEvent(0, kEvtError, QStringLiteral("Błąd odczytu harmonogramu. ") + e.message());
        return;
    }
    // Zero means that nothing new was held, so a second stop in the same window adds no duplicate
    // and logs nothing. With 08:00-10:00 and 09:00-12:00 stopped at 09:30, both are held and the
    // log names 12:00.
    qint64 lastEnd = 0;
    for (const TScheduleOccurrence& o : active) {
        if (!o.startsCapture() || isHeld(o)) continue;
        held_.push_back(o);
        lastEnd = std::max(lastEnd, o.FinishMs);
    }
    if (lastEnd == 0) return;
    const QDateTime end = rules_.wallClock(QDateTime::fromMSecsSinceEpoch(lastEnd));
    LogEvent(0, kEvtInformation,
             QStringLiteral("Przechwytywanie zatrzymane przez użytkownika w oknie harmonogramu; harmonogram nie "
                            "uruchomi go ponownie przed końcem tego okna (%1).")
                 .arg(end.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
}
