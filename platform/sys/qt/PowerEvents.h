// System suspend and resume as systemd-logind announces them on the system bus
// (org.freedesktop.login1.Manager.PrepareForSleep: true before the sleep, false after the resume).
//
// To get the time to shut down in order, the object takes a "delay" sleep inhibitor lock while it
// watches; logind then waits (up to its InhibitDelayMaxSec) until the lock is released — which
// happens when releaseDelayLock() is called or the process ends.
//
// Without a system bus or logind (containers, tests) nothing is announced and available() is false.
// Thread: main thread (signals arrive through the Qt event loop).
#pragma once

#include <QObject>
#include <QString>

class PowerEvents : public QObject {
    Q_OBJECT

public:
    explicit PowerEvents(QObject* parent = nullptr);
    ~PowerEvents() override;

    // Subscribes to PrepareForSleep and takes the delay lock; false without logind.
    bool start();
    bool available() const { return available_; }
    void releaseDelayLock();

    // Blocks (running a local event loop) until logind announces the end of a sleep, or until
    // timeoutMs passes (< 0: no limit). Returns at once (false) without logind. The successor of a
    // suspended instance waits here.
    static bool waitForResume(int timeoutMs = -1);

signals:
    void suspending();
    void resumed();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool available_ = false;
    int delayLockFd_ = -1;  // main thread only
};
