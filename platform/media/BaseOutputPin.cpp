/*
 * Connects an output pin to a downstream input pin, agrees on an allocator with it and passes
 * samples and stream events on. CheckConnect stores the peer's IMemInputPin, which CompleteConnect
 * hands to DecideAllocator; the allocator chosen there is what Active commits and
 * GetDeliveryBuffer draws from. Samples travel through inputPin_, while end of stream, flushes and
 * new segments go through the connected IPin. The delivery calls take no lock here and rely on the
 * connection staying unchanged while streaming.
 */
#include "BaseOutputPin.h"

#include <algorithm>
#include <cstring>

#include "Allocator.h"
#include "BaseFilter.h"

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result,
                               const char* name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // With no category set, the request falls through to the base class like one for an unknown
    // interface.
    if (riid == IID_IKsPropertySet && !(category_ == GUID_NULL))
        return getInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CBasePin::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // Drops the interface left by an earlier connection attempt before the pointer is filled
    // again.
    inputPin_.reset();
    hr = pin->QueryInterface(IID_IMemInputPin, inputPin_.putVoid());
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    // Receives the caller's reference from DecideAllocator and releases it on return. The pin
    // keeps its own in allocator_.
    ComPtr<IMemAllocator> allocator;
    const HRESULT hr = DecideAllocator(inputPin_.get(), allocator.put());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (allocator_) allocator_->Decommit();
    allocator_.reset();
    inputPin_.reset();
    return S_OK;
}

// Tries downstream's allocator, then one from InitAllocator. A failure in any step of the first
// attempt only leads to the second; a failure in the second is returned and fails the connection.
// allocator_ is assigned only after NotifyAllocator succeeds, so it does not hold an allocator
// downstream has refused.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin || !allocator) return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES required{};
    pin->GetAllocatorRequirements(&required);  // E_NOTIMPL leaves the zeros
    // Alignment must be a power of two, which 0 is not, so no requirement becomes 1. The other
    // fields stay 0 for DecideBufferSize to fill in.
    if (required.cbAlign == 0) required.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pin->GetAllocator(candidate.put());
    if (SUCCEEDED(hr) && candidate) {
        // A fresh copy for each attempt, because DecideBufferSize may change the request and the
        // second attempt must start from downstream's own figures.
        ALLOCATOR_PROPERTIES props = required;
        hr = DecideBufferSize(candidate.get(), &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(candidate.get(), DeliversReadOnly());
            if (SUCCEEDED(hr)) {
                // Two references result: the copy in allocator_ belongs to the pin, the detached
                // one to the caller.
                allocator_ = candidate;
                *allocator = candidate.detach();
                return S_OK;
            }
        }
    }
    candidate.reset();
    hr = InitAllocator(candidate.put());
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES props = required;
    hr = DecideBufferSize(candidate.get(), &props);
    if (FAILED(hr)) return hr;
    hr = pin->NotifyAllocator(candidate.get(), DeliversReadOnly());
    if (FAILED(hr)) return hr;
    allocator_ = candidate;
    *allocator = candidate.detach();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    auto* a = new CMemAllocator();
    return a->nonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

// A connected pin whose allocator cannot be committed reports it here, and CBaseFilter::Pause
// passes the failure on.
HRESULT CBaseOutputPin::Active() { return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() {
    if (allocator_) allocator_->Decommit();
    return S_OK;
}

// These events flow downstream, so the output pin sends them with the Deliver methods and refuses
// to receive them.
HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

// Returns downstream's answer unchanged. A flushing CBaseInputPin answers S_FALSE, which passes
// SUCCEEDED, so a streaming loop has to compare with S_OK to notice it.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!inputPin_) return VFW_E_NOT_CONNECTED;
    return inputPin_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin* peer = connected_.get();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* peer = connected_.get();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* peer = connected_.get();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = connected_.get();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

// Supports asking for the size first: a null propertyData with bytesReturned set yields 16 and
// S_OK. The size is also written when the buffer is too small, so a dataLength of 8 gives
// E_UNEXPECTED with bytesReturned at 16. The instance data is ignored.
HRESULT CBaseOutputPin::Get(REFGUID propSet, DWORD id, void*, DWORD, void* propertyData, DWORD dataLength,
                            DWORD* bytesReturned) {
    if (!(propSet == AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!propertyData && !bytesReturned) return E_POINTER;
    if (bytesReturned) *bytesReturned = sizeof(GUID);
    if (!propertyData) return S_OK;
    if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(propertyData, &category_, sizeof(GUID));
    return S_OK;
}

HRESULT CBaseOutputPin::QuerySupported(REFGUID propSet, DWORD id, DWORD* support) {
    if (!(propSet == AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // A null support pointer is allowed, so a caller can test for the property by the return code
    // alone.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}
