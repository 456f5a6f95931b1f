/*
 * Guards a flag with a mutex and a condition variable; waits test the flag itself, so an earlier
 * Set still counts.
 */
#include "AMEvent.h"

#include <chrono>

CAMEvent::CAMEvent(bool manualReset, bool initiallySet) : set_(initiallySet), manualReset_(manualReset) {}

void CAMEvent::Set() {
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void CAMEvent::Reset() {
    std::lock_guard guard(lock_);
    set_ = false;
}

bool CAMEvent::Wait(long timeoutMs) {
    std::unique_lock guard(lock_);
    const auto isSet = [this] { return set_; };
    if (timeoutMs < 0)
        cv_.wait(guard, isSet);
    else if (!cv_.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
        return false;
    // Cleared under the same lock that saw it set, so one automatic-reset Set lets at most one
    // waiter through.
    if (!manualReset_) set_ = false;
    return true;
}
