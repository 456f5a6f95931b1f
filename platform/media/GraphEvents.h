// The event queue of a filter graph: what the graph answers as IMediaEventEx to its owner and as
// IMediaEventSink to its filters.
//
// Filters post from any thread (usually their streaming threads); the owner fetches on its own
// thread. Events keep the order in which they were posted. With a notify target set, the target
// is called once per queued event (postGraphNotify), on the posting thread, under notifyLock_,
// so a target that SetNotifyWindow(0) has detached is never called again afterwards.
//
// Default handling of EC_COMPLETE: while the graph runs, the graph knows the renderers that were
// connected when it started; each renderer's own EC_COMPLETE is counted and a single EC_COMPLETE
// (S_OK, 0) is queued once all of them have reported. CancelDefaultHandling(EC_COMPLETE) queues
// every EC_COMPLETE as it comes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "GraphInterfaces.h"

class GraphEventQueue {
public:
    // Lock order: notifyLock_ before lock_.

    // IMediaEventSink::Notify of the graph.
    HRESULT notify(long code, LONG_PTR param1, LONG_PTR param2);

    HRESULT getEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs);
    HRESULT waitForCompletion(long timeoutMs, long* code);
    HRESULT cancelDefaultHandling(long code);
    HRESULT restoreDefaultHandling(long code);
    HRESULT setNotifyWindow(OAHWND window, long msg, LONG_PTR instanceData);
    HRESULT setNotifyFlags(long flags);
    HRESULT getNotifyFlags(long* flags);

    // Called by the graph when it leaves the stopped state (and after a seek): the renderers whose
    // EC_COMPLETE make up the graph's one EC_COMPLETE. Identities are IBaseFilter pointers as the
    // renderers pass them in Param2.
    void resetCompletion(const std::set<LONG_PTR>& renderers);
    // Forgets a pending completion state (graph stopped).
    void clearCompletion();

    // Number of events waiting (for tests and diagnostics).
    size_t pending() const;

private:
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    void queueAndNotify(const Event& e);

    std::mutex notifyLock_;
    IGraphNotifyTarget* target_ = nullptr;  // guarded by notifyLock_
    long notifyMsg_ = 0;                    // guarded by notifyLock_
    LONG_PTR notifyInstance_ = 0;           // guarded by notifyLock_
    long notifyFlags_ = 0;                  // guarded by notifyLock_

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Event> queue_;          // guarded by lock_
    bool completeHandled_ = true;      // guarded by lock_: EC_COMPLETE gets default handling
    std::set<LONG_PTR> expected_;      // guarded by lock_: connected renderers at the start
    std::set<LONG_PTR> completed_;     // guarded by lock_: those of them that reported
    size_t anonymousCompletions_ = 0;  // guarded by lock_: EC_COMPLETE from senders not in the set
    bool completionSent_ = false;      // guarded by lock_
    long completionCode_ = 0;          // guarded by lock_: for WaitForCompletion, 0 = none yet
};
