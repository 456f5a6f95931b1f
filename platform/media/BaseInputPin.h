// CBaseInputPin: an input pin that takes samples through IMemInputPin.
//
// Threads: Receive, EndOfStream and NewSegment come on the upstream streaming thread; BeginFlush
// and EndFlush on the thread that seeks or stops; connection calls on the graph's thread.
// Receive must not take the filter lock (the filter may be stopping and waiting for the stream).
#pragma once

#include "BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result,
                  const char* name);
    ~CBaseInputPin() override;

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // The allocator agreed with upstream; until NotifyAllocator, a new CMemAllocator of our own.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
    // Hook, optional (default E_NOTIMPL = no requirements): what this pin needs of buffers.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // Hook, optional but usually overridden: the base only checks that a sample may be taken
    // now (CheckStreaming) and that a type attached to the sample passes CheckMediaType (the
    // pin's type then changes to it). Overrides call the base first and return its result when
    // it is not S_OK.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    // S_OK: Receive may block (the default).
    HRESULT ReceiveCanBlock() override;

    // IPin. Hooks, optional: overrides call the base (which sets / clears the flushing state).
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    // Base: S_FALSE while flushing, VFW_E_WRONG_STATE when stopped, else S_OK.
    HRESULT EndOfStream() override;

    // CBasePin
    HRESULT BreakConnect() override;  // releases the allocator
    HRESULT Inactive() override;      // decommits the allocator, clears the runtime error

    // S_OK when a sample may be received: VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
    // VFW_E_RUNTIME_ERROR after a runtime error until the next stop or flush.
    HRESULT CheckStreaming();
    bool IsFlushing() const { return flushing_.load(); }
    bool IsReadOnly() const { return readOnly_; }
    // The allocator agreed with upstream (no reference added); null before NotifyAllocator.
    IMemAllocator* PeekAllocator() const { return allocator_.get(); }
    // Marks a runtime error: further samples are refused until the pin is stopped or flushed.
    void SetRuntimeError() { runtimeError_ = true; }

protected:
    // Written by GetAllocator/NotifyAllocator during connection (filter stopped), read while active.
    ComPtr<IMemAllocator> allocator_;
    bool readOnly_ = false;
    std::atomic<bool> flushing_{false};
    std::atomic<bool> runtimeError_{false};
};
