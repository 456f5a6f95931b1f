// CSource and CSourceStream: a filter whose output pins each run a streaming thread that fills
// buffers and delivers them.
//
// Thread life: the thread of a connected pin starts when the filter pauses from stopped
// (Active) and is joined when it stops (Inactive); a later pause starts a new one. Active waits
// for OnThreadCreate, so its failure fails the pause. On the thread: OnThreadCreate, OnThreadStartPlay, then per buffer
// GetDeliveryBuffer -> FillBuffer -> Deliver until stopped, end of stream or an error, then OnThreadDestroy. Samples
// are delivered while paused and while running (a live source does not cue).
//
// Extra pin interfaces (IAMStreamConfig, IKsPropertySet with more properties, ...): derive the
// pin from the interface too, add KAVRO_DECLARE_PIN_IUNKNOWN, and answer its IID in an override
// of nonDelegatingQueryInterface before calling the base. The pin category alone needs only
// SetPinCategory.
//
// The streaming thread never takes the filter lock: Inactive holds it while it joins the thread.
// FillBuffer and the thread hooks must therefore use locks of their own.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "AMEvent.h"
#include "BaseFilter.h"
#include "BaseOutputPin.h"

class CSource;

class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name);
    ~CSourceStream() override;

    // --- hooks -------------------------------------------------------------------------------
    // Required: fill one buffer (data, actual length, times). S_OK delivers it; S_FALSE ends the
    // stream (end of stream is sent downstream); a failure ends it with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Optional (default S_OK): on the new thread before anything else; a failure ends the
    // thread at once and is returned by Active (OnThreadDestroy is still called).
    virtual HRESULT OnThreadCreate();
    // Optional (default S_OK): on the thread when it ends.
    virtual HRESULT OnThreadDestroy();
    // Optional (default S_OK): on the thread right before the first buffer.
    virtual HRESULT OnThreadStartPlay();
    // Optional (default nothing): called by Inactive once StopRequested() holds, before the
    // thread is joined, to wake a FillBuffer that waits on a condition of its own.
    virtual void OnStopRequested();
    // Required through one of two ways: override GetMediaType(int, CMediaType*) for a list, or
    // this single-type form (default E_UNEXPECTED), used for position 0 by the default list.
    virtual HRESULT GetMediaType(CMediaType* type);
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Optional (default: equal to GetMediaType(CMediaType*)).
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Still required from CBaseOutputPin: DecideBufferSize.

    // CBasePin: starts / stops the thread (see above).
    HRESULT Active() override;
    HRESULT Inactive() override;

    // True once Inactive asked the thread to end; FillBuffer implementations that wait should
    // poll it or use a wait that Inactive interrupts (the allocator is decommitted first).
    bool StopRequested() const { return stopRequested_.load(); }
    // For pacing in FillBuffer: sleeps up to timeoutMs, returning true at once (or early) when
    // the thread is asked to stop.
    bool WaitForStop(long timeoutMs) { return stopEvent_.Wait(timeoutMs); }
    bool ThreadExists() const { return thread_.joinable(); }

protected:
    // The loop of the thread; optional override. Returns the result that ended it.
    virtual HRESULT DoBufferProcessingLoop();

    CSource* const source_;

private:
    void threadProc();

    std::thread thread_;                      // started and joined under the filter lock
    std::atomic<bool> stopRequested_{false};  // set by Inactive, read by the thread
    CAMEvent stopEvent_{true};                // set by Inactive; wakes WaitForStop
};

// Stop the filter before releasing it: a pin's thread calls the subclass's FillBuffer, so it
// must have ended before the subclass is destroyed (the base joins it too, as a last resort).
class CSource : public CBaseFilter {
public:
    CSource(const char* objectName, IUnknown* outer, const CLSID& clsid);
    ~CSource() override;

    // Adds a pin made by the subclass (usually in its constructor); the filter owns it.
    // Returns the pin for convenience.
    template <class Pin>
    Pin* AddPin(std::unique_ptr<Pin> pin) {
        Pin* raw = pin.get();
        addPinImpl(std::unique_ptr<CSourceStream>(std::move(pin)));
        return raw;
    }

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

private:
    void addPinImpl(std::unique_ptr<CSourceStream> pin);

    std::vector<std::unique_ptr<CSourceStream>> pins_;  // guarded by filterLock_
};
