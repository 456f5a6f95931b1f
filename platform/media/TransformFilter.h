// CTransformFilter: one input pin "Input" and one output pin "Output"; each input sample is
// transformed into a new output sample from the output pin's allocator and delivered.
//
// Connection: the input connects first; the output offers the types of GetMediaType and can
// connect only while the input is connected. A new input type must pass CheckTransform against
// the output's type when the output is connected.
//
// Threads and locks: Receive runs on the upstream streaming thread under receiveLock_. Stop
// takes the filter lock, decommits both allocators (freeing a Receive blocked on a buffer) and
// then takes receiveLock_ to call StopStreaming. Lock order: filter lock, then receiveLock_.
#pragma once

#include <memory>

#include "BaseFilter.h"
#include "BaseInputPin.h"
#include "BaseOutputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, const char* name);

    // CheckInputType, and CheckTransform against the output's type when the output is connected.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    CTransformFilter* const transform_;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, const char* name);

    // The input must be connected; then CheckTransform(input type, type).
    HRESULT CheckMediaType(const CMediaType* type) override;
    // The filter's GetMediaType; E_UNEXPECTED while the input is unconnected.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;  // VFW_E_NOT_CONNECTED while the input is unconnected
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Passes to the filter's AlterQuality; when that returns S_FALSE, upstream (if it listens).
    HRESULT Notify(IBaseFilter* self, Quality q) override;

protected:
    CTransformFilter* const transform_;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char* objectName, IUnknown* outer, const CLSID& clsid);
    ~CTransformFilter() override;

    // --- hooks -------------------------------------------------------------------------------
    // Required for a copying transform: fill `out` from `in` (data, and any property to change;
    // times and flags were already copied). S_OK delivers `out`; S_FALSE drops it silently;
    // a failure stops the stream with EC_ERRORABORT. Default E_UNEXPECTED.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    // Required: S_OK when the input can take `type`.
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    // Required: S_OK when `in` can be turned into `out`.
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    // Required: buffers for the output allocator (see CBaseOutputPin::DecideBufferSize).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Required: the output's preferred types (the input is connected when it is called).
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
    // Optional (default S_OK): streaming starts (Stopped -> Paused with both pins connected) /
    // stops (-> Stopped). StopStreaming runs under receiveLock_, so never during Transform.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // Optional (default S_FALSE: not handled): a quality message from downstream.
    virtual HRESULT AlterQuality(const Quality& q);
    // Optional (default S_OK): a pin's connection type was set.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);
    // Optional (default S_OK): connection steps of either pin.
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin);
    // Optional: one input sample (default: InitializeOutputSample, Transform, Deliver). Runs on
    // the streaming thread under receiveLock_.
    virtual HRESULT Receive(IMediaSample* sample);
    // Optional (default: passed downstream): stream control arriving on the input.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // CBaseFilter
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;  // 0 input, 1 output; made on first request
    HRESULT Stop() override;
    HRESULT Pause() override;

    CTransformInputPin* InputPin();
    CTransformOutputPin* OutputPin();

protected:
    // An output buffer with the input sample's times, media times, sync point, preroll and
    // discontinuity flags (its actual data length is the full buffer until Transform sets it).
    HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);
    // Called from Receive when the transform failed: stops delivering and tells the graph.
    void AbortStream(HRESULT hr);

    std::mutex receiveLock_;
    // Made on first GetPin under the filter lock; owned here.
    std::unique_ptr<CTransformInputPin> input_;
    std::unique_ptr<CTransformOutputPin> output_;
    std::atomic<bool> eosDelivered_{false};   // end of stream sent downstream since the last start
    std::atomic<bool> sampleSkipped_{false};  // streaming thread only: the next output is a discontinuity

    friend class CTransformInputPin;
    friend class CTransformOutputPin;
};
