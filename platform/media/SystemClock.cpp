/*
 * Serves the current monotonic time and sets events when requested times come due. AdviseTime and
 * AdvisePeriodic store entries in advises_ under lock_, start the thread if needed and wake it;
 * the thread fires what is due, then sleeps until the earliest remaining time. The destructor
 * raises quit_ and joins.
 */
#include "SystemClock.h"

#include <time.h>

#include <chrono>

#include "platform/com/ComRuntime.h"
#include "AMEvent.h"

REFERENCE_TIME monotonicTime100ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are truncated to whole units: 2 s and 345 ns give 20,000,003.
    return REFERENCE_TIME(ts.tv_sec) * UNITS + ts.tv_nsec / 100;
}

CSystemClock::CSystemClock(IUnknown* outer) : CUnknown(outer) {}

CSystemClock::~CSystemClock() {
    {
        // Setting quit_ under the lock keeps the change from falling between the thread's check
        // and its wait, where the notification would be lost.
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

CUnknown* CSystemClock::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CSystemClock(outer);
}

HRESULT CSystemClock::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock) return getInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    *time = monotonicTime100ns();
    return S_OK;
}

void CSystemClock::ensureThread() {
    if (!thread_.joinable()) thread_ = std::thread([this] { adviseThread(); });
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CAMEvent* event,
                                 uintptr_t* cookie) {
    if (!event || !cookie) return E_POINTER;
    // The sum is the absolute due time. One already in the past is accepted and fires on the
    // thread's next pass.
    if (baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    *cookie = nextCookie_++;
    advises_.emplace(*cookie, Advise{baseTime + streamTime, 0, event});
    ensureThread();
    wake_.notify_all();
    return S_OK;
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, CAMEvent* event,
                                     uintptr_t* cookie) {
    if (!event || !cookie) return E_POINTER;
    if (startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    *cookie = nextCookie_++;
    advises_.emplace(*cookie, Advise{startTime, periodTime, event});
    ensureThread();
    // The new entry may be due before the time the thread is sleeping towards, so it has to
    // recompute its wait.
    wake_.notify_all();
    return S_OK;
}

HRESULT CSystemClock::Unadvise(uintptr_t cookie) {
    // The advise thread sets events under lock_, so once this returns the event is not touched.
    std::lock_guard guard(lock_);
    // A one-shot that has fired was already erased, so its cookie yields S_FALSE.
    return advises_.erase(cookie) ? S_OK : S_FALSE;
}

void CSystemClock::adviseThread() {
    std::unique_lock guard(lock_);
    while (!quit_) {
        const REFERENCE_TIME now = monotonicTime100ns();
        REFERENCE_TIME next = INT64_MAX;
        for (auto it = advises_.begin(); it != advises_.end();) {
            Advise& a = it->second;
            // For a periodic entry with due 100, period 30 and now 175, the event is set once and
            // due moves by (75 / 30 + 1) * 30 = 90 to 190, which is past now and still on the
            // original grid.
            if (a.due <= now) {
                a.event->Set();
                if (a.period == 0) {
                    it = advises_.erase(it);
                    continue;
                }
                // Periods missed while the thread was late are skipped, not fired in a burst.
                a.due += ((now - a.due) / a.period + 1) * a.period;
            }
            next = std::min(next, a.due);
            ++it;
        }
        // With no entries there is nothing to time. Otherwise the wait is rounded up to whole
        // microseconds: 5 units become 1, not 0, which would make the loop spin until the due
        // time.
        if (next == INT64_MAX)
            wake_.wait(guard);
        else
            wake_.wait_for(guard, std::chrono::microseconds((next - now + 9) / 10));
    }
}

namespace {
[[maybe_unused]] const bool registered =
    (registerBuiltinClass(CLSID_SystemClock, "System Clock", &CSystemClock::CreateInstance), true);
}
