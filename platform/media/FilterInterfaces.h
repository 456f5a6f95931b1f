// Interfaces of filters, pins, samples, allocators and clocks, with the method order of the
// media framework they stand in for. Strings passed in are UTF-8 `const char*`; strings passed
// out are written to `std::string*` or to fixed UTF-8 buffers.
#pragma once

#include <string>

#include "platform/com/Unknown.h"
#include "MediaTypes.h"

#define KAVRO_DS_IID(name, l) \
    KAVRO_DS_GUID(name, l, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70)

KAVRO_DS_IID(IID_IPin, 0x56A86891);
KAVRO_DS_IID(IID_IEnumPins, 0x56A86892);
KAVRO_DS_IID(IID_IEnumFilters, 0x56A86893);
KAVRO_DS_IID(IID_IBaseFilter, 0x56A86895);
KAVRO_DS_IID(IID_IReferenceClock, 0x56A86897);
KAVRO_DS_IID(IID_IMediaFilter, 0x56A86899);
KAVRO_DS_IID(IID_IMediaSample, 0x56A8689A);
KAVRO_DS_IID(IID_IMemAllocator, 0x56A8689C);
KAVRO_DS_IID(IID_IMemInputPin, 0x56A8689D);
KAVRO_DS_IID(IID_IFilterGraph, 0x56A8689F);
KAVRO_DS_IID(IID_IQualityControl, 0x56A868A5);
KAVRO_DS_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KAVRO_DS_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
KAVRO_DS_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

struct IPin;
struct IBaseFilter;
struct IFilterGraph;
class CAMEvent;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

inline constexpr int MAX_PIN_NAME = 128;     // bytes of UTF-8, including the terminating zero
inline constexpr int MAX_FILTER_NAME = 256;  // bytes of UTF-8, including the terminating zero

struct PIN_INFO {
    IBaseFilter* pFilter;  // carries a reference; the caller releases it
    PIN_DIRECTION dir;
    char achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    char achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // carries a reference when not null
};

struct ALLOCATOR_PROPERTIES {
    int32_t cBuffers;
    int32_t cbBuffer;
    int32_t cbAlign;
    int32_t cbPrefix;
};

struct CAUUID {
    uint32_t cElems;
    GUID* pElems;  // CoTaskMemAlloc'd
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    int32_t Proportion;  // 1000 = keeping up
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// Flags of IMemAllocator::GetBuffer.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4;

// IAMFilterMiscFlags values.
inline constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

struct IReferenceClock : IUnknown {
    KAVRO_IID(IID_IReferenceClock);
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Sets `event` once the clock reaches base + offset. The cookie cancels it.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CAMEvent* event,
                               uintptr_t* cookie) = 0;
    // Sets `event` at start and every period after it until cancelled.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, CAMEvent* event,
                                   uintptr_t* cookie) = 0;
    virtual HRESULT Unadvise(uintptr_t cookie) = 0;

protected:
    ~IReferenceClock() = default;
};

struct IMediaSample : IUnknown {
    KAVRO_IID(IID_IMediaSample);
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual long GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with the start only, VFW_E_SAMPLE_TIME_NOT_SET with none.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;  // null start clears both
    virtual HRESULT IsSyncPoint() = 0;                                         // S_OK or S_FALSE
    virtual HRESULT SetSyncPoint(bool syncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(bool preroll) = 0;
    virtual long GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(long length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;  // S_FALSE and null when unchanged
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* end) = 0;
    virtual HRESULT SetMediaTime(int64_t* start, int64_t* end) = 0;

protected:
    ~IMediaSample() = default;
};

inline constexpr HRESULT VFW_S_NO_STOP_TIME = hr(0x00040270);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = hr(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = hr(0x80040251);

struct IMemAllocator : IUnknown {
    KAVRO_IID(IID_IMemAllocator);
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // Blocks until a buffer is free (unless AM_GBF_NOWAIT); VFW_E_NOT_COMMITTED after Decommit.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

protected:
    ~IMemAllocator() = default;
};

struct IEnumMediaTypes : IUnknown {
    KAVRO_IID(IID_IEnumMediaTypes);
    // Each type is a createMediaType copy; the caller frees it with deleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** out) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

struct IPin : IUnknown {
    KAVRO_IID(IID_IPin);
    // Output pins: connect to `receive`, with `type` when given (it may be partial).
    virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) = 0;
    // Input pins: accept a connection from `connector` with the complete `type`.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;  // S_FALSE when not connected
    virtual HRESULT ConnectedTo(IPin** pin) = 0;  // VFW_E_NOT_CONNECTED
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;  // type must be free; caller frees
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    virtual HRESULT QueryId(std::string* id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;  // S_OK or S_FALSE
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;  // E_NOTIMPL = all connected
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

struct IEnumPins : IUnknown {
    KAVRO_IID(IID_IEnumPins);
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;  // S_FALSE when fewer
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** out) = 0;

protected:
    ~IEnumPins() = default;
};

struct IMemInputPin : IUnknown {
    KAVRO_IID(IID_IMemInputPin);
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;  // S_OK may block, S_FALSE never blocks

protected:
    ~IMemInputPin() = default;
};

struct IMediaFilter : IPersist {
    KAVRO_IID(IID_IMediaFilter);
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;  // stream time 0 = reference time `start`
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    KAVRO_IID(IID_IBaseFilter);
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(const char* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // Called by the graph when the filter is added (graph, name) and removed (null, null).
    // The filter must not hold a reference on the graph.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char* name) = 0;
    virtual HRESULT QueryVendorInfo(std::string* info) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : IUnknown {
    KAVRO_IID(IID_IEnumFilters);
    // VFW_E_ENUM_OUT_OF_SYNC after the graph's filter list changed; Reset and continue.
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** out) = 0;

protected:
    ~IEnumFilters() = default;
};

struct IQualityControl : IUnknown {
    KAVRO_IID(IID_IQualityControl);
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;

protected:
    ~IQualityControl() = default;
};

struct IAMFilterMiscFlags : IUnknown {
    KAVRO_IID(IID_IAMFilterMiscFlags);
    virtual ULONG GetMiscFlags() = 0;

protected:
    ~IAMFilterMiscFlags() = default;
};

struct ISpecifyPropertyPages : IUnknown {
    KAVRO_IID(IID_ISpecifyPropertyPages);
    virtual HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};
