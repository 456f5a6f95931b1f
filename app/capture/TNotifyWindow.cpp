#include "TNotifyWindow.h"

#include <QMetaObject>
#include <QTimer>

#include "platform/sys/qt/QueuedHandOver.h"

TNotifyWindow::TNotifyWindow(GraphNotifyFn onGraphNotify, TimerFn onTimer)
    : onGraphNotify_(std::move(onGraphNotify)), onTimer_(std::move(onTimer)) {}

TNotifyWindow::~TNotifyWindow() = default;

void TNotifyWindow::postGraphNotify(long msg, LONG_PTR instanceData) {
    // Queued with this object as context: a notification still pending when the object is
    // destroyed is dropped with it.
    QMetaObject::invokeMethod(
        this, kavroHandOver(this, [this, msg, instanceData] {
            if (onGraphNotify_) onGraphNotify_(msg, instanceData);
        }),
        Qt::QueuedConnection);
}

void TNotifyWindow::SetTimer(int id, int periodMs) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] { if (onTimer_) onTimer_(id); });
    }
    timer->start(periodMs);
}

void TNotifyWindow::KillTimer(int id) { timers_.erase(id); }
