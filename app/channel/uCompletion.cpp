/*
 * Every change to the two counters is made under lock_ and then announced to all waiters, and each
 * wait tests its condition under the same lock, so a finish() that falls between the test and the
 * sleep is not lost.
 */
#include "uCompletion.h"

#include <chrono>

void TCompletion::finish() {
    {
        std::lock_guard lock(lock_);
        ++finished_;
    }
    changed_.notify_all();
}

int TCompletion::finished() const {
    std::lock_guard lock(lock_);
    return finished_;
}

bool TCompletion::waitFor(int timeoutMs) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_ >= expected_; });
}

void TCompletion::setStep(int step) {
    {
        std::lock_guard lock(lock_);
        step_ = step;
    }
    changed_.notify_all();
}

int TCompletion::step() const {
    std::lock_guard lock(lock_);
    return step_;
}

bool TCompletion::waitForStep(int seenStep, int timeoutMs) const {
    std::unique_lock lock(lock_);
    // The result of wait_for is ignored, since a new step also ends the wait; whether the batch is
    // done is read afresh under the lock still held.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return finished_ >= expected_ || step_ != seenStep; });
    return finished_ >= expected_;
}

void TCompletion::wait(const std::function<void(double max, double position)>& progress, int stepMs) const {
    // With a callback, waitFor has released the lock before each call, so the callback may throw.
    if (!progress) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return finished_ >= expected_; });
        return;
    }
    while (!waitFor(stepMs)) progress(expected_, finished());
}
