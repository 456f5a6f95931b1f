// CBaseOutputPin: an output pin that delivers samples to a downstream IMemInputPin.
//
// Allocator negotiation (DecideAllocator, at CompleteConnect): the downstream pin's requirements
// are read; its own allocator is tried first (DecideBufferSize, then NotifyAllocator), then one
// of ours from InitAllocator. Active commits the allocator, Inactive decommits it (waking a
// streaming thread blocked in GetDeliveryBuffer).
//
// A pin given a category (SetPinCategory) answers IKsPropertySet for AMPROPSETID_Pin /
// AMPROPERTY_PIN_CATEGORY, as capture devices do; without one it does not offer IKsPropertySet.
#pragma once

#include "BasePin.h"
#include "DeviceInterfaces.h"

class CBaseOutputPin : public CBasePin, public IKsPropertySet {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result,
                   const char* name);
    ~CBaseOutputPin() override;

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // --- hooks -------------------------------------------------------------------------------
    // Required: ask `allocator` for buffers (SetProperties) starting from `request` (downstream's
    // requirements, zeros when it has none) and check what it granted; a failure refuses it.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Optional: the allocator choice described above. Sets allocator_ on success.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    // Optional (default: a new CMemAllocator): our own allocator when downstream has none to offer.
    virtual HRESULT InitAllocator(IMemAllocator** allocator);
    // Optional (default false): the samples this pin delivers are shared with other readers, so
    // downstream must not write into them (passed as NotifyAllocator's readOnly).
    virtual bool DeliversReadOnly() const { return false; }

    // CBasePin
    HRESULT CheckConnect(IPin* pin) override;            // the peer must offer IMemInputPin
    HRESULT CompleteConnect(IPin* receivePin) override;  // DecideAllocator
    HRESULT BreakConnect() override;                     // decommits and releases the allocator
    HRESULT Active() override;                           // commits the allocator
    HRESULT Inactive() override;                         // decommits the allocator

    // IPin: an output pin receives none of these (E_UNEXPECTED).
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // --- delivery (streaming thread) ------------------------------------------------------------
    // A free buffer of the agreed allocator (blocks; VFW_E_NOT_COMMITTED once stopping).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    // Downstream's Receive result; VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // The agreed allocator (no reference added); null when unconnected.
    IMemAllocator* PeekAllocator() const { return allocator_.get(); }
    // The downstream pin's IMemInputPin (no reference added); null when unconnected.
    IMemInputPin* ConnectedIMemInputPin() const { return inputPin_.get(); }

    // --- pin category ---------------------------------------------------------------------------
    // Set before the pin is handed out (typically in the subclass constructor).
    void SetPinCategory(const GUID& category) { category_ = category; }
    const GUID& PinCategory() const { return category_; }

    // IKsPropertySet (only offered with a category): Get of the pin category writes 16 bytes
    // (E_UNEXPECTED when the buffer is smaller); other sets E_PROP_SET_UNSUPPORTED, other
    // properties E_PROP_ID_UNSUPPORTED; QuerySupported reports get-support; Set is E_NOTIMPL.
    HRESULT Set(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength) override;
    HRESULT Get(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength, DWORD* bytesReturned) override;
    HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD* support) override;

protected:
    // Written during connection (filter stopped, filter lock held), read by the streaming thread.
    ComPtr<IMemAllocator> allocator_;
    ComPtr<IMemInputPin> inputPin_;
    GUID category_ = GUID_NULL;  // set once before use
};
