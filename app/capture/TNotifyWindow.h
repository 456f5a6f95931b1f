// The hidden "window" of a graph object: a QObject living on the thread that created the object.
// It receives the graph's event notifications (IGraphNotifyTarget, called once per queued event on
// the thread that queued it, forwarded here by a queued invocation) and its timers' ticks, and
// hands both to the owner's callbacks on its own thread.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "platform/media/GraphInterfaces.h"

class QTimer;

class TNotifyWindow : public QObject, public IGraphNotifyTarget {
public:
    using GraphNotifyFn = std::function<void(long msg, LONG_PTR instanceData)>;
    using TimerFn = std::function<void(int id)>;

    TNotifyWindow(GraphNotifyFn onGraphNotify, TimerFn onTimer);
    ~TNotifyWindow() override;

    // The value passed to IMediaEventEx::SetNotifyWindow.
    OAHWND handle() { return reinterpret_cast<OAHWND>(static_cast<IGraphNotifyTarget*>(this)); }

    // Any thread: queues one notification to this object's thread.
    void postGraphNotify(long msg, LONG_PTR instanceData) override;

    // Owner's thread: a repeating timer; a second SetTimer with the same id restarts it.
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);

private:
    GraphNotifyFn onGraphNotify_;
    TimerFn onTimer_;
    std::map<int, std::unique_ptr<QTimer>> timers_;  // owner's thread only
};
