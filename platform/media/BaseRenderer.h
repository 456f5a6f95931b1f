// CBaseRenderer: a filter with one input pin that consumes samples.
//
// Locks: filter lock, then receiveLock_, then renderLock_.
//
// Per sample (upstream streaming thread): stopped -> refused; paused -> the first sample since
// pausing (or since a flush while paused) goes to OnReceiveFirstSample and the rest are dropped (a live graph does not wait
// for a cue); running -> with a reference clock and a start time on the sample, the thread
// waits until stream time reaches the sample's start (a stop, pause or flush cuts the wait
// short and drops the sample), then DoRenderSample. Without a clock, or for a sample without
// times, it renders at once.
//
// End of stream: once the renderer runs (at once if it already does) it sends EC_COMPLETE
// (S_OK, this filter) to the graph's event sink; samples after it are refused with
// VFW_E_SAMPLE_REJECTED_EOS until the next stop or flush.
#pragma once

#include <memory>
#include <mutex>

#include "AMEvent.h"
#include "BaseFilter.h"
#include "BaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const char* name);

    HRESULT CheckMediaType(const CMediaType* type) override;  // the renderer's CheckMediaType
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    CBaseRenderer* const renderer_;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
    // `pinName` is the input pin's name (and id).
    CBaseRenderer(const char* objectName, IUnknown* outer, const CLSID& clsid, const char* pinName = "In");
    ~CBaseRenderer() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_RENDERER.
    ULONG GetMiscFlags() override;

    // --- hooks -------------------------------------------------------------------------------
    // Required: S_OK when the renderer takes `type`.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // Required: present one sample (streaming thread, no lock held). A failure is reported as
    // EC_ERRORABORT and further samples are refused until stopped.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // Optional (default S_OK): the connection type was set.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Optional (default: nothing): the first sample after pausing while paused (e.g. a poster
    // frame); streaming thread.
    virtual void OnReceiveFirstSample(IMediaSample* sample);
    // Optional (default S_OK): streaming starts (Stopped -> Paused) / stops (-> Stopped).
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    // Optional (default S_OK): connection steps of the input pin.
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Optional (default: the steps described at the top): one sample from the input pin, after
    // the pin's own checks.
    virtual HRESULT Receive(IMediaSample* sample);
    // Optional: end of stream and flushing (overrides call the base).
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    CRendererInputPin* InputPin() { return input_.get(); }
    // Samples rendered since the renderer last started streaming (DoRenderSample calls).
    long RenderedCount() const { return rendered_.load(); }

protected:
    // Waits on the clock until the sample is due; false when the wait was cut short.
    bool WaitForRenderTime(IMediaSample* sample);
    // Sends EC_COMPLETE when end of stream arrived, the renderer runs and it was not sent yet.
    // Called without renderLock_ (the graph may act on the event at once).
    void SendCompleteIfDue();
    // Cuts a clock wait short (stop, pause, flush) / allows waiting again (run).
    void AbortWait();

    std::unique_ptr<CRendererInputPin> input_;  // made in the constructor
    std::atomic<bool> abort_{true};             // clock waits end at once while set
    CAMEvent renderEvent_{false};               // set by the clock advise or by AbortWait
    std::mutex receiveLock_;                    // held by Receive; Stop takes it after aborting waits
    std::mutex renderLock_;
    bool eos_ = false;              // guarded by renderLock_: end of stream received
    bool completeSent_ = false;     // guarded by renderLock_
    bool firstSampleSeen_ = false;  // guarded by renderLock_: since the last pause or flush
    std::atomic<long> rendered_{0};

    friend class CRendererInputPin;
};
