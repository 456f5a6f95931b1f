// Test harness for filters: connects a filter under test to test pins, without a graph.
//
//   TestPushSource  a filter with one output pin "Out" that delivers samples the test builds,
//                   with the times the test chooses, on the test's own thread;
//   TestCaptureSink a filter with one input pin "In" that records what arrives (optionally
//                   holding Receive at a gate the test opens, to play a slow consumer);
//   TestEventGraph  a stand-in graph that records the events filters send to its event sink;
//   TestClock       a reference clock whose time the test sets.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/BaseInputPin.h"
#include "platform/media/BaseOutputPin.h"
#include "platform/media/GraphInterfaces.h"

// --- push source ------------------------------------------------------------------------------------

class TestPushSource;

class TestPushPin : public CBaseOutputPin {
public:
    TestPushPin(TestPushSource* filter, HRESULT* result);

    // Types offered at negotiation (in order). Accepted: any of them, or any type when empty.
    std::vector<CMediaType> offered;                 // set before connecting
    ALLOCATOR_PROPERTIES bufferRequest{2, 0, 1, 0};  // cbBuffer 0: the type's sample size (or 4096)
    bool honourRequest = true;                       // false: downstream's buffer count is ignored

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    struct Frame {
        std::vector<BYTE> data;
        bool hasTime = false;
        REFERENCE_TIME start = 0, stop = 0;
        bool syncPoint = true;
        bool discontinuity = false;
    };
    // Fills a buffer of the agreed allocator with the frame and delivers it (test thread);
    // returns the downstream result (or the allocator's failure).
    HRESULT push(const Frame& frame);
    HRESULT push(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop);
    // Delivers a sample the test made itself.
    HRESULT pushSample(IMediaSample* sample) { return Deliver(sample); }
};

class TestPushSource : public CBaseFilter {
public:
    TestPushSource();
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
    TestPushPin* pin() { return pin_.get(); }

private:
    std::unique_ptr<TestPushPin> pin_;
};

// --- capture sink -----------------------------------------------------------------------------------

class TestCaptureSink;

class TestCapturePin : public CBaseInputPin {
public:
    TestCapturePin(TestCaptureSink* filter, HRESULT* result);

    // Configuration (set before connecting).
    std::function<HRESULT(const CMediaType&)> accept;  // default: everything
    std::vector<CMediaType> offered;                   // preferred types (tried first by Connect)
    bool hasRequirements = false;
    ALLOCATOR_PROPERTIES requirements{};
    // Refuses NotifyAllocator with any allocator but the one of its own GetAllocator.
    bool insistOwnAllocator = false;

    struct Received {
        std::vector<BYTE> data;
        bool hasTime = false;
        REFERENCE_TIME start = 0, stop = 0;
        bool syncPoint = false, discontinuity = false;
        const BYTE* buffer = nullptr;  // address of the sample's memory (tells shared buffers apart)
        std::thread::id thread;
    };

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // While closed, Receive records the sample and then waits until the gate opens (or the
    // pin stops or flushes).
    void closeGate();
    void openGate();

    // Waits (up to timeoutMs, a safety net only) until `count` samples arrived.
    bool waitForSamples(size_t count, long timeoutMs = 10000);
    // Waits until `pred` holds for the received list.
    bool waitUntil(const std::function<bool(const std::vector<Received>&)>& pred, long timeoutMs = 10000);
    // Waits until `count` ends of stream arrived.
    bool waitForEndOfStream(int count = 1, long timeoutMs = 10000);
    std::vector<Received> received();
    size_t receivedCount();
    int endOfStreamCount();
    int beginFlushCount();
    bool readOnlyAllocator() const { return readOnly_; }

private:
    std::mutex recordLock_;
    std::condition_variable changed_;
    std::vector<Received> received_;  // guarded by recordLock_
    int eos_ = 0;                     // guarded by recordLock_
    int beginFlushes_ = 0;            // guarded by recordLock_
    bool gateClosed_ = false;         // guarded by recordLock_
    ComPtr<IMemAllocator> own_;       // guarded by the filter lock (connection time)
};

class TestCaptureSink : public CBaseFilter {
public:
    TestCaptureSink();
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
    TestCapturePin* pin() { return pin_.get(); }
    HRESULT Stop() override;

private:
    std::unique_ptr<TestCapturePin> pin_;
};

// --- graph stand-in and clock -----------------------------------------------------------------------

class TestEventGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    TestEventGraph();
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph: only what JoinFilterGraph needs; the rest E_NOTIMPL.
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override;  // JoinFilterGraph(this, name)
    HRESULT RemoveFilter(IBaseFilter* filter) override;                 // JoinFilterGraph(null, null)
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override { return pin ? pin->Disconnect() : E_POINTER; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

    struct Event {
        long code;
        LONG_PTR param1, param2;
    };
    std::vector<Event> events();
    // Waits (up to timeoutMs, a safety net only) for an event with this code.
    bool waitForEvent(long code, long timeoutMs = 10000);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;  // guarded by lock_
};

class TestClock : public CUnknown, public IReferenceClock {
public:
    TestClock();
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CAMEvent* event, uintptr_t* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, CAMEvent* event,
                           uintptr_t* cookie) override;
    HRESULT Unadvise(uintptr_t cookie) override;

    // Moves the clock; advises that fall due are set.
    void setTime(REFERENCE_TIME time);
    size_t pendingAdvises();
    // Waits (up to timeoutMs, a safety net only) until at least `count` advises are pending.
    bool waitForAdvises(size_t count, long timeoutMs = 10000);

private:
    struct Advise {
        uintptr_t cookie;
        REFERENCE_TIME due;
        CAMEvent* event;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    REFERENCE_TIME now_ = 1;       // guarded by lock_
    std::vector<Advise> advises_;  // guarded by lock_
    uintptr_t next_ = 1;           // guarded by lock_
};

// --- helpers ------------------------------------------------------------------------------------------

ComPtr<IPin> findPin(IBaseFilter* filter, const char* name);
// Pauses / runs / stops the filters in the order given (list downstream filters first, as a
// graph does).
HRESULT pauseAll(const std::vector<IBaseFilter*>& filters);
HRESULT runAll(const std::vector<IBaseFilter*>& filters, REFERENCE_TIME start = 0);
HRESULT stopAll(const std::vector<IBaseFilter*>& filters);
// A frame of `size` bytes, every byte `value`.
std::vector<BYTE> filledFrame(size_t size, BYTE value);
