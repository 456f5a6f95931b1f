// TfReminder: the countdown before the schedule switches capture on. One instance lives for the
// program's run. ShowReminder starts a 15-second countdown on the progress bar; at 0 the window
// sends scheduleMessage(0) (start capture by schedule); "Anuluj i wyłącz harmonogram" sends
// scheduleMessage(1) (suspend the schedule). Connect scheduleMessage queued: it stands for the
// message posted to the main window, handled after the reminder's own handler has returned.
//
// The window stays on top, has no title-bar buttons and opens centred on the main window,
// application-modal but without a nested event loop, so that the main window's timers keep
// running. While the main window is hidden the countdown runs without showing the window.
//
// Thread: main thread.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TfReminder : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCountdownSeconds = 15;

    explicit TfReminder(QWidget* mainWindow = nullptr);

    void ShowReminder();
    // One second of the countdown (the handler of Timer).
    void TimerTimer();
    void bCancelClick();
    // The countdown is running (shown or not).
    bool counting() const { return Timer.isActive(); }

    QProgressBar* pb() const { return pb_; }
    QPushButton* bCancel() const { return bCancel_; }

    // True while the application is terminating: the countdown then does nothing. Default: Qt's
    // closing-down state.
    std::function<bool()> terminating;

    QTimer Timer;  // 1000 ms, off at creation

signals:
    void scheduleMessage(int lParam);

protected:
    void keyPressEvent(QKeyEvent* e) override;  // Esc does not close the countdown

private:
    QPointer<QWidget> mainWindow_;
    QLabel* text_ = nullptr;         // owned by this window
    QProgressBar* pb_ = nullptr;     // owned by this window
    QPushButton* bCancel_ = nullptr; // owned by this window
};
