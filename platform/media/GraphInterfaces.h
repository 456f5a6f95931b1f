// Interfaces of the filter graph and its services: building, control, seeking, events, the
// builder callback, monikers and the device enumerator, the filter mapper and the capture
// graph builder.
#pragma once

#include <string>

#include "FilterInterfaces.h"

KAVRO_DS_IID(IID_IMediaEventSink, 0x56A868A2);
KAVRO_DS_IID(IID_IGraphBuilder, 0x56A868A9);
KAVRO_DS_IID(IID_IMediaControl, 0x56A868B1);
KAVRO_DS_IID(IID_IMediaEvent, 0x56A868B6);
KAVRO_DS_IID(IID_IMediaEventEx, 0x56A868C0);
KAVRO_DS_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
KAVRO_DS_GUID(IID_IAMGraphBuilderCallback, 0x4995F511, 0x9DDB, 0x4F12, 0xBD, 0x3B, 0xF0, 0x46, 0x11, 0x80, 0x7B, 0x79);
KAVRO_DS_GUID(IID_IObjectWithSite, 0xFC4801A3, 0x2BA9, 0x11CF, 0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52);
KAVRO_DS_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KAVRO_DS_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KAVRO_DS_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
KAVRO_DS_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
KAVRO_DS_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D);
KAVRO_DS_GUID(LOOK_UPSTREAM_ONLY, 0xAC798BE0, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
KAVRO_DS_GUID(LOOK_DOWNSTREAM_ONLY, 0xAC798BE1, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);

// Event codes of the framework.
inline constexpr long EC_COMPLETE = 0x01;
inline constexpr long EC_USERABORT = 0x02;
inline constexpr long EC_ERRORABORT = 0x03;
inline constexpr long EC_TIME = 0x04;
inline constexpr long EC_REPAINT = 0x05;
inline constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr long EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr long EC_ERROR_STILLPLAYING = 0x08;
inline constexpr long EC_PALETTE_CHANGED = 0x09;
inline constexpr long EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr long EC_QUALITY_CHANGE = 0x0B;
inline constexpr long EC_SHUTTING_DOWN = 0x0C;
inline constexpr long EC_CLOCK_CHANGED = 0x0D;
inline constexpr long EC_PAUSED = 0x0E;
inline constexpr long EC_OPENING_FILE = 0x10;
inline constexpr long EC_BUFFERING_DATA = 0x11;
inline constexpr long EC_FULLSCREEN_LOST = 0x12;
inline constexpr long EC_ACTIVATE = 0x13;
inline constexpr long EC_NEED_RESTART = 0x14;
inline constexpr long EC_WINDOW_DESTROYED = 0x15;
inline constexpr long EC_DISPLAY_CHANGED = 0x16;
inline constexpr long EC_STARVATION = 0x17;
inline constexpr long EC_SNDDEV_OUT_ERROR = 0x201;
inline constexpr long EC_DEVICE_LOST = 0x1F;
inline constexpr long EC_VMR_RENDERDEVICE_SET = 0x53;
inline constexpr long EC_VMR_RECONNECTION_FAILED = 0x55;
inline constexpr long EC_USER = 0x8000;

// The "window" that receives a graph's event notifications: SetNotifyWindow takes a pointer to
// one of these (cast to OAHWND). postGraphNotify is called once per queued event, on the thread
// that queued it; the target forwards it to its own thread (a queued call) and then fetches the
// event with GetEvent.
struct IGraphNotifyTarget {
    virtual void postGraphNotify(long msg, LONG_PTR instanceData) = 0;

protected:
    ~IGraphNotifyTarget() = default;
};
using OAHWND = intptr_t;
using OAFilterState = long;
inline constexpr long OATRUE = -1;
inline constexpr long OAFALSE = 0;

struct IMediaEventSink : IUnknown {
    KAVRO_IID(IID_IMediaEventSink);
    virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

struct IMediaEvent : IUnknown {
    KAVRO_IID(IID_IMediaEvent);
    // Waits up to timeoutMs (-1 = forever) for the next event; E_ABORT on time-out.
    virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) = 0;
    // Waits for EC_COMPLETE, EC_USERABORT or EC_ERRORABORT; E_ABORT on time-out.
    virtual HRESULT WaitForCompletion(long timeoutMs, long* code) = 0;
    virtual HRESULT CancelDefaultHandling(long code) = 0;
    virtual HRESULT RestoreDefaultHandling(long code) = 0;
    virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : IMediaEvent {
    KAVRO_IID(IID_IMediaEventEx);
    // `window` is an IGraphNotifyTarget* (0 = none); one postGraphNotify(msg, instance) per event.
    virtual HRESULT SetNotifyWindow(OAHWND window, long msg, LONG_PTR instanceData) = 0;
    virtual HRESULT SetNotifyFlags(long flags) = 0;  // 1 = AM_MEDIAEVENT_NONOTIFY
    virtual HRESULT GetNotifyFlags(long* flags) = 0;

protected:
    ~IMediaEventEx() = default;
};

struct IMediaControl : IUnknown {
    KAVRO_IID(IID_IMediaControl);
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(long timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

// IMediaSeeking capabilities and positioning flags.
enum : DWORD {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
};
enum : DWORD {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 1,
    AM_SEEKING_RelativePositioning = 2,
    AM_SEEKING_IncrementalPositioning = 3,
    AM_SEEKING_PositioningBitsMask = 3,
    AM_SEEKING_SeekToKeyFrame = 4,
    AM_SEEKING_ReturnTime = 8,
};
KAVRO_DS_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);

struct IMediaSeeking : IUnknown {
    KAVRO_IID(IID_IMediaSeeking);
    virtual HRESULT GetCapabilities(DWORD* caps) = 0;
    virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(int64_t* duration) = 0;
    virtual HRESULT GetStopPosition(int64_t* stop) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
    virtual HRESULT ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                      const GUID* sourceFormat) = 0;
    virtual HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
    virtual HRESULT GetAvailable(int64_t* earliest, int64_t* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(int64_t* preroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

struct IEnumFilters;

struct IFilterGraph : IUnknown {
    KAVRO_IID(IID_IFilterGraph);
    // Adds under `name` (null or empty: a generated unique name); VFW_S_DUPLICATE_NAME when the
    // name was taken and a unique variant was used instead.
    virtual HRESULT AddFilter(IBaseFilter* filter, const char* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;  // disconnects its pins first
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(const char* name, IBaseFilter** filter) = 0;  // VFW_E_NOT_FOUND
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;  // this side only, as the platform does
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~IFilterGraph() = default;
};

inline constexpr HRESULT VFW_S_DUPLICATE_NAME = hr(0x0004022D);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = hr(0x00040242);

struct IGraphBuilder : IFilterGraph {
    KAVRO_IID(IID_IGraphBuilder);
    // Direct connection first; else intelligent connect through registered filters by merit,
    // each candidate first offered to the site's IAMGraphBuilderCallback.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    // Builds a playback graph for a file (through the source filter registered for it).
    virtual HRESULT RenderFile(const char* file, const char* playList) = 0;
    virtual HRESULT AddSourceFilter(const char* file, const char* filterName, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(intptr_t file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IObjectWithSite : IUnknown {
    KAVRO_IID(IID_IObjectWithSite);
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID riid, void** ppv) = 0;

protected:
    ~IObjectWithSite() = default;
};

// A typed value of a property bag. Only the kinds the media layer uses.
enum VARTYPE : uint16_t { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_UI1_ARRAY = 0x2011 };
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    int32_t lVal = 0;
    std::string bstrVal;            // UTF-8
    std::basic_string<uint8_t> bytes;  // VT_UI1_ARRAY
};

struct IPropertyBag : IUnknown {
    KAVRO_IID(IID_IPropertyBag);
    virtual HRESULT Read(const char* name, VARIANT* value, IUnknown* errorLog) = 0;  // E_FAIL when absent
    virtual HRESULT Write(const char* name, const VARIANT* value) = 0;

protected:
    ~IPropertyBag() = default;
};

// The part of a moniker the media layer uses: a named, bindable reference to a filter.
struct IMoniker : IUnknown {
    KAVRO_IID(IID_IMoniker);
    // Creates (or, for a device, opens) the object; riid usually IID_IBaseFilter.
    virtual HRESULT BindToObject(IUnknown* bindContext, IMoniker* left, REFIID riid, void** ppv) = 0;
    // riid IID_IPropertyBag: the properties ("FriendlyName", "CLSID", "DevicePath", "FilterData").
    virtual HRESULT BindToStorage(IUnknown* bindContext, IMoniker* left, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetDisplayName(IUnknown* bindContext, IMoniker* left, std::string* name) = 0;

protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    KAVRO_IID(IID_IEnumMoniker);
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** out) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct IAMGraphBuilderCallback : IUnknown {
    KAVRO_IID(IID_IAMGraphBuilderCallback);
    // A failure vetoes the filter: the graph skips it and tries the next candidate.
    virtual HRESULT SelectedFilter(IMoniker* moniker) = 0;
    virtual HRESULT CreatedFilter(IBaseFilter* filter) = 0;

protected:
    ~IAMGraphBuilderCallback() = default;
};

struct ICreateDevEnum : IUnknown {
    KAVRO_IID(IID_ICreateDevEnum);
    // S_FALSE and a null enumerator when the category is empty.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

// Filter registration records (version 2 layout of the platform).
struct REGPINTYPES {
    const GUID* clsMajorType;
    const GUID* clsMinorType;  // GUID_NULL or null = any subtype
};
enum : DWORD {
    REG_PINFLAG_B_ZERO = 0x1,
    REG_PINFLAG_B_RENDERER = 0x2,
    REG_PINFLAG_B_MANY = 0x4,
    REG_PINFLAG_B_OUTPUT = 0x8,
};
struct REGFILTERPINS2 {
    DWORD dwFlags;
    uint32_t cInstances;
    uint32_t nMediaTypes;
    const REGPINTYPES* lpMediaType;
    uint32_t nMediums;
    const void* lpMedium;
    const GUID* clsPinCategory;
};
struct REGFILTER2 {
    DWORD dwVersion;  // 2
    DWORD dwMerit;
    uint32_t cPins2;
    const REGFILTERPINS2* rgPins2;
};

struct IFilterMapper2 : IUnknown {
    KAVRO_IID(IID_IFilterMapper2);
    virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, const char* description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* category, const char* instance, REFCLSID filter) = 0;
    virtual HRESULT RegisterFilter(REFCLSID filter, const char* name, IMoniker** moniker, const CLSID* category,
                                   const char* instance, const REGFILTER2* data) = 0;
    // Filters (all categories) with at least `minMerit` whose pins match; highest merit first.
    // inputTypes/outputTypes are pairs (major, minor); GUID_NULL matches anything.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, bool exactMatch, DWORD minMerit,
                                        bool inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                        const void* mediumIn, const GUID* pinCategoryIn, bool render,
                                        bool outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
                                        const void* mediumOut, const GUID* pinCategoryOut) = 0;

protected:
    ~IFilterMapper2() = default;
};

struct ICaptureGraphBuilder2 : IUnknown {
    KAVRO_IID(IID_ICaptureGraphBuilder2);
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    virtual HRESULT SetOutputFileName(const GUID* type, const char* file, IBaseFilter** mux, IUnknown** sink) = 0;
    // Looks for an interface on the filter, then (category given) on its pins, then up- and
    // downstream (or only one way with LOOK_UPSTREAM_ONLY / LOOK_DOWNSTREAM_ONLY).
    virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                  void** ppv) = 0;
    // Connects an output pin of `source` (filter or pin) matching category/type through
    // `intermediate` (optional) to `sink` (optional: the default renderer); for a capture device
    // whose pin sits behind a crossbar it adds nothing the caller did not ask for.
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                                 IBaseFilter* sink) = 0;
    virtual HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                                  REFERENCE_TIME* stop, uint16_t startCookie, uint16_t stopCookie) = 0;
    virtual HRESULT AllocCapFile(const char* file, uint64_t size) = 0;
    virtual HRESULT CopyCaptureFile(const char* oldFile, const char* newFile, int allowEscAbort, IUnknown* callback) = 0;
    virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                            bool unconnected, int index, IPin** pin) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};
