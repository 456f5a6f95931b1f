#include "LiveSourceStream.h"

#include <algorithm>

namespace {
// Longest single sleep while waiting for a frame's time; a stop cuts any sleep short, this only
// bounds how late a change of the clock is noticed.
constexpr long kMaxWaitMs = 50;
}  // namespace

CLiveSourceStream::CLiveSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name)
    : CSourceStream(objectName, result, filter, name) {}

HRESULT CLiveSourceStream::Active() {
    {
        std::lock_guard g(clockLock_);
        clock_ = Filter()->clock();
    }
    return CSourceStream::Active();
}

bool CLiveSourceStream::StreamTimeNow(REFERENCE_TIME* now) {
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard g(clockLock_);
        clock = clock_;
    }
    if (!clock || Filter()->state() != State_Running) return false;
    REFERENCE_TIME t = 0;
    if (FAILED(clock->GetTime(&t))) return false;
    *now = t - Filter()->StartTime();
    return true;
}

bool CLiveSourceStream::WaitUntilDue(REFERENCE_TIME streamTime) {
    for (;;) {
        if (StopRequested()) return false;
        {
            std::lock_guard g(clockLock_);
            if (!clock_) return true;
        }
        REFERENCE_TIME now = 0;
        if (!StreamTimeNow(&now)) {
            // Paused: a live device has nothing to show until it runs.
            if (WaitForStop(10)) return false;
            continue;
        }
        if (now >= streamTime) return true;
        const long waitMs =
            long(std::min<REFERENCE_TIME>((streamTime - now + MILLISECONDS - 1) / MILLISECONDS, kMaxWaitMs));
        if (WaitForStop(std::max(waitMs, 1L))) return false;
    }
}

HRESULT CLiveSourceStream::CompleteConnect(IPin* receivePin) {
    if (HRESULT hr = CSourceStream::CompleteConnect(receivePin); FAILED(hr)) return hr;
    std::lock_guard g(formatLock_);
    format_ = CurrentMediaType();
    return S_OK;
}
