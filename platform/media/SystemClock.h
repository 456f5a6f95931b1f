// The system reference clock (CLSID_SystemClock): CLOCK_MONOTONIC in 100-ns units. Advise
// requests are served by one background thread per clock object, started with the first advise.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/Unknown.h"
#include "FilterInterfaces.h"

// CLOCK_MONOTONIC now, in 100-ns units.
REFERENCE_TIME monotonicTime100ns();

class CSystemClock : public CUnknown, public IReferenceClock {
public:
    explicit CSystemClock(IUnknown* outer = nullptr);
    ~CSystemClock() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IReferenceClock. The event must stay alive until the advise fired (one-shot) or was
    // removed with Unadvise; Unadvise returns only after the advise thread let go of it.
    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CAMEvent* event, uintptr_t* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, CAMEvent* event,
                           uintptr_t* cookie) override;
    HRESULT Unadvise(uintptr_t cookie) override;

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 = one-shot
        CAMEvent* event;
    };
    void adviseThread();
    void ensureThread();  // lock_ held

    std::mutex lock_;
    std::condition_variable wake_;
    std::map<uintptr_t, Advise> advises_;  // guarded by lock_
    uintptr_t nextCookie_ = 1;             // guarded by lock_
    bool quit_ = false;                    // guarded by lock_
    std::thread thread_;                   // started under lock_, joined in the destructor
};
