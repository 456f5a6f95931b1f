/*
 * Puts posted events into one ordered queue and, by default, folds the EC_COMPLETE of several
 * renderers into one. notify decides what is queued; queueAndNotify stores it, wakes waiters and
 * calls the target. getEvent removes events, while waitForCompletion only reads a latched code.
 * resetCompletion has to supply the renderer set before the renderers report, because with an
 * empty set the first EC_COMPLETE passes at once.
 */
#include "GraphEvents.h"

#include <chrono>

namespace {
constexpr long AM_MEDIAEVENT_NONOTIFY = 1;
}

HRESULT GraphEventQueue::notify(long code, LONG_PTR param1, LONG_PTR param2) {
    if (code == EC_COMPLETE) {
        std::unique_lock lk(lock_);
        if (completeHandled_) {
            // A renderer's own completion: count it; only the last one becomes the graph's.
            if (completionSent_) return S_OK;
            if (expected_.count(param2))
                completed_.insert(param2);  // a renderer that reports twice still counts once
            else
                ++anonymousCompletions_;
            // With renderers A and B expected, A gives 1 and is held back, A again still gives 1,
            // and B gives 2, which lets the graph's event through.
            const size_t done = completed_.size() + anonymousCompletions_;
            if (!expected_.empty() && done < expected_.size()) return S_OK;
            completionSent_ = true;
            // queueAndNotify locks lock_ again, so keeping it here would deadlock. completionSent_
            // is already set, so a completion arriving in this gap is dropped.
            lk.unlock();
            queueAndNotify({EC_COMPLETE, S_OK, 0});
            return S_OK;
        }
    }
    queueAndNotify({code, param1, param2});
    return S_OK;
}

void GraphEventQueue::queueAndNotify(const Event& e) {
    // Held from the push to the post, so setNotifyWindow cannot count this event as waiting and
    // announce it a second time.
    std::lock_guard nl(notifyLock_);
    {
        std::lock_guard lk(lock_);
        queue_.push_back(e);
        // The first ending code stays latched until a reset; a later EC_ERRORABORT does not
        // replace an earlier EC_COMPLETE.
        if ((e.code == EC_COMPLETE || e.code == EC_USERABORT || e.code == EC_ERRORABORT) && completionCode_ == 0)
            completionCode_ = e.code;
    }
    // getEvent and waitForCompletion wait on this variable for different conditions, so waking
    // just one thread could pick the wrong one.
    changed_.notify_all();
    if (target_ && !(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) target_->postGraphNotify(notifyMsg_, notifyInstance_);
}

HRESULT GraphEventQueue::getEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock lk(lock_);
    auto ready = [this] { return !queue_.empty(); };
    if (timeoutMs < 0)
        changed_.wait(lk, ready);
    else if (!changed_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const Event e = queue_.front();
    queue_.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT GraphEventQueue::waitForCompletion(long timeoutMs, long* code) {
    if (!code) return E_POINTER;
    std::unique_lock lk(lock_);
    // The event itself stays queued for getEvent, and repeated calls return the same code until a
    // reset.
    auto done = [this] { return completionCode_ != 0; };
    if (timeoutMs < 0)
        changed_.wait(lk, done);
    else if (!changed_.wait_for(lk, std::chrono::milliseconds(timeoutMs), done)) {
        *code = 0;
        return E_ABORT;
    }
    *code = completionCode_;
    return S_OK;
}

HRESULT GraphEventQueue::cancelDefaultHandling(long code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;  // the only code this graph handles by default
    std::lock_guard lk(lock_);
    completeHandled_ = false;
    return S_OK;
}

HRESULT GraphEventQueue::restoreDefaultHandling(long code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard lk(lock_);
    completeHandled_ = true;
    return S_OK;
}

HRESULT GraphEventQueue::setNotifyWindow(OAHWND window, long msg, LONG_PTR instanceData) {
    std::lock_guard nl(notifyLock_);
    target_ = reinterpret_cast<IGraphNotifyTarget*>(window);
    notifyMsg_ = msg;
    notifyInstance_ = instanceData;
    if (!target_ || (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) return S_OK;
    // Events queued before the target was set are announced now, so that none waits unseen.
    size_t waiting;
    {
        // Released before posting, so a target may call getEvent from postGraphNotify; it must not
        // call back into a method that takes notifyLock_.
        std::lock_guard lk(lock_);
        waiting = queue_.size();
    }
    for (size_t i = 0; i < waiting; ++i) target_->postGraphNotify(notifyMsg_, notifyInstance_);
    return S_OK;
}

HRESULT GraphEventQueue::setNotifyFlags(long flags) {
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard nl(notifyLock_);
    // Clearing the flag announces nothing by itself; events still queued are announced by the next
    // setNotifyWindow with a target.
    notifyFlags_ = flags;
    return S_OK;
}

HRESULT GraphEventQueue::getNotifyFlags(long* flags) {
    if (!flags) return E_POINTER;
    std::lock_guard nl(notifyLock_);
    *flags = notifyFlags_;
    return S_OK;
}

void GraphEventQueue::resetCompletion(const std::set<LONG_PTR>& renderers) {
    std::lock_guard lk(lock_);
    expected_ = renderers;
    completed_.clear();
    anonymousCompletions_ = 0;
    completionSent_ = false;
    completionCode_ = 0;
}

void GraphEventQueue::clearCompletion() {
    std::lock_guard lk(lock_);
    expected_.clear();
    completed_.clear();
    anonymousCompletions_ = 0;
    completionSent_ = false;
    completionCode_ = 0;
}

size_t GraphEventQueue::pending() const {
    std::lock_guard lk(lock_);
    return queue_.size();
}
