// TCompletion: counts finished commands of a batch sent to several camera channels (the recording
// switch, the start-up load), so that the caller can wait for all of them without polling.
//
// Threads: any thread finishes; one thread waits. Shared by shared_ptr between the waiter and the
// commands, so that a wait given up (Esc) leaves nothing dangling behind the commands still queued.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class TCompletion {
public:
    explicit TCompletion(int expected) : expected_(expected) {}

    // One command of the batch is done (successfully or not).
    void finish();
    int finished() const;
    int expected() const { return expected_; }
    bool done() const { return finished() >= expected_; }
    // Blocks until the batch is done or timeoutMs pass; true when done.
    bool waitFor(int timeoutMs) const;
    // The step a single long command has reached (e.g. 2 of 10), for the waiter's progress bar.
    void setStep(int step);
    int step() const;
    // Blocks until the batch is done, the step differs from seenStep, or timeoutMs pass; true when
    // done.
    bool waitForStep(int seenStep, int timeoutMs) const;
    // Blocks until the batch is done. With a progress step (the main window's busy protocol, which
    // keeps the window painting and may throw EAbort on Esc), calls it with (expected, finished)
    // every stepMs while waiting; the begin and end steps of the bracket are the caller's.
    void wait(const std::function<void(double max, double position)>& progress, int stepMs = 50) const;

private:
    const int expected_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    int finished_ = 0;  // guarded by lock_
    int step_ = 0;      // guarded by lock_
};
