/*
 * Accepts samples from an upstream pin and decides whether each may be taken at this moment.
 * Receive passes every sample through CheckStreaming, which combines the stopped state with the
 * flushing and runtime error flags, and then applies a type change attached to the sample. The
 * flags are atomics because flushing and streaming happen on different threads. The allocator is
 * settled while connecting, decommitted on Inactive and dropped on BreakConnect.
 */
#include "BaseInputPin.h"

#include "Allocator.h"
#include "BaseFilter.h"

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result,
                             const char* name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT CBaseInputPin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) return getInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(*lock_);
    // Created on first request and kept, so repeated calls return the same allocator until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!allocator_) allocator_ = ComPtr<IMemAllocator>(new CMemAllocator());
    *allocator = allocator_.get();
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(*lock_);
    allocator_ = allocator;
    readOnly_ = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order sets which answer wins: a pin that is flushing after a runtime error reports S_FALSE,
// not the error.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing_.load()) return S_FALSE;
    if (runtimeError_.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    HRESULT hr = CheckStreaming();
    // Compares with S_OK because S_FALSE, the flushing answer, counts as success for FAILED and
    // must stop the sample too.
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        // The type is copied and the sample's allocation freed at once, so the later returns have
        // nothing to clean up.
        const CMediaType mt(*changed);
        deleteMediaType(changed);
        hr = CheckMediaType(&mt);
        if (hr != S_OK) {
            // A type we cannot take mid-stream: nothing after it makes sense either.
            runtimeError_ = true;
            filter_->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        hr = SetMediaType(&mt);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Stops at the first result other than S_OK and returns it. The refused sample is not counted: if
// the third of five is refused, processed is 2. A count of 0 gives S_OK.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
    flushing_ = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    flushing_ = false;
    runtimeError_ = false;
    return S_OK;
}

// A runtime error is not looked at here, so the end of the stream is still accepted after samples
// have been refused.
HRESULT CBaseInputPin::EndOfStream() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    return IsFlushing() ? S_FALSE : S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    // Decommitting before the release wakes threads blocked in GetBuffer; dropping our reference
    // alone would not.
    if (allocator_) allocator_->Decommit();
    allocator_.reset();
    readOnly_ = false;
    return S_OK;
}

// Clearing flushing_ as well means a flush that was begun but not ended does not block samples
// after the next start. The allocator is kept, so it can be committed again without reconnecting.
HRESULT CBaseInputPin::Inactive() {
    runtimeError_ = false;
    flushing_ = false;
    if (allocator_) allocator_->Decommit();
    return S_OK;
}
