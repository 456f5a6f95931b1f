/*
 * Holds pairs of callback and context; report walks a snapshot, so an entry removed during a
 * report may still be called in that round, and one added waits for the next.
 */
#include "WMCallbackList.h"

HRESULT WMCallbackList::advise(IWMStatusCallback* callback, void* context) {
    if (!callback) return E_POINTER;
    std::lock_guard g(lock_);
    entries_.push_back({ComPtr<IWMStatusCallback>(callback), context});
    return S_OK;
}

HRESULT WMCallbackList::unadvise(IWMStatusCallback* callback, void* context) {
    std::lock_guard g(lock_);
    // Removes one match only: a pair advised twice takes two calls.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->callback.get() == callback && it->context == context) {
            entries_.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

void WMCallbackList::report(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value) {
    std::vector<Entry> copy;
    {
        std::lock_guard g(lock_);
        copy = entries_;
    }
    for (Entry& e : copy) e.callback->OnStatus(status, result, type, value, e.context);
}
