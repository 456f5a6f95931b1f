// The status callbacks registered on a sink (IWMRegisterCallback), reported to without holding
// the list's lock, so that a handler may call back into the sink.
#pragma once

#include <mutex>
#include <vector>

#include "WMInterfaces.h"
#include "platform/com/ComPtr.h"

class WMCallbackList {
public:
    HRESULT advise(IWMStatusCallback* callback, void* context);
    HRESULT unadvise(IWMStatusCallback* callback, void* context);
    // Calls every callback in the order advised; results are ignored.
    void report(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value);

private:
    struct Entry {
        ComPtr<IWMStatusCallback> callback;
        void* context;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;  // guarded by lock_
};
