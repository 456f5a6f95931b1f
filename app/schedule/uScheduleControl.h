// TScheduleControl: the schedule driving capture. TimSchedTimer (every 20 s on the main window's
// TimSched) starts the reminder when a window begins and capture is off, and switches capture off
// when the window that started it has ended; the reminder's message starts capture or suspends
// the schedule until "Włącz harmonogram ponownie".
//
// States: idle (TimSched on, capture off); counting down (reminder running); capturing by schedule
// (CaptureByScheduleFlag); suspended (TimSched off after "Anuluj i wyłącz harmonogram"). Capture
// started by the user is neither started nor stopped here.
//
// A "Stop" pressed by the user holds every window that covers that moment: those windows start
// nothing more until they end (the next window starts capture again); the hold is logged.
//
// Seams: the clock (`now`), the capture switch and its flag, the SchedCap setting, the page and
// message hooks. Tests drive TimSchedTimer and the reminder's tick on a simulated clock.
//
// Thread: main thread.
#pragma once

#include <QAbstractButton>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "uScheduleRules.h"
#include "uScheduleStore.h"

class QTimer;
class TfReminder;

class TScheduleControl : public QObject {
    Q_OBJECT

public:
    // timSched: the main window's 20-s timer; reminder: the program's countdown window. Both
    // outlive this object. The reminder's message is connected here, queued.
    TScheduleControl(TScheduleStore store, TfReminder* reminder, QTimer* timSched, QObject* parent = nullptr);

    // --- what the main window supplies ------------------------------------------------------------
    std::function<QDateTime()> now;  // default: the system clock
    std::function<bool()> isCapturing;
    std::function<bool()> captureByScheduleFlag;
    std::function<void(bool)> setCaptureByScheduleFlag;
    std::function<bool()> schedCap;                  // AppProps.SchedCap as read with its exclusion
    std::function<void(bool start)> pressCapture;     // "Start" / "Stop" as their buttons do
    std::function<void()> showMonitoringPage;         // first ribbon tab and the page "Monitoring"
    std::function<void()> processPendingMessages;
    std::function<bool()> terminating;
    // "Włącz harmonogram ponownie" (bSchedulerEnableAgain); not owned.
    void setEnableAgainButton(QAbstractButton* button) { enableAgain_ = button; }

    // --- operations ---------------------------------------------------------------------------------
    void TimSchedTimer();
    // WM_SCHEDULE: 0 starts capture by schedule, 1 suspends the schedule.
    void WMSchedule(int lParam);
    void bSchedulerEnableAgainClick();
    // The user pressed "Stop" while capture was on (called before the switch acts).
    void ManualStop();

    bool suspended() const { return suspended_; }
    // Windows held by a manual stop that have not ended yet.
    const std::vector<TScheduleOccurrence>& heldWindows() const { return held_; }
    TScheduleRules& rules() { return rules_; }
    TScheduleStore& store() { return store_; }

    static constexpr int kCheckIntervalMs = 20000;

private:
    QDateTime currentTime() const;
    bool isHeld(const TScheduleOccurrence& o) const;

    TScheduleStore store_;
    TScheduleRules rules_;
    TfReminder* reminder_;
    QTimer* timSched_;
    QPointer<QAbstractButton> enableAgain_;
    std::vector<TScheduleOccurrence> held_;
    bool suspended_ = false;
};
