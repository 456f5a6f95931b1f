// A waitable event in the style of the platform's event handle: manual or automatic reset,
// waited on with a time limit. Reference clocks set it when an advise falls due.
#pragma once

#include <condition_variable>
#include <mutex>

class CAMEvent {
public:
    // manualReset: stays set until Reset(); otherwise one successful Wait() clears it again.
    explicit CAMEvent(bool manualReset = false, bool initiallySet = false);
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set or timeoutMs passes (negative = forever). True when set.
    bool Wait(long timeoutMs = -1);
    // True when set, without waiting (an automatic-reset event is cleared by it).
    bool Check() { return Wait(0); }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool set_;  // guarded by lock_
    const bool manualReset_;
};
