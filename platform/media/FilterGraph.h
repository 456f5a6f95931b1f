// The filter graph (CLSID_FilterGraph): holds filters by name, connects their pins (directly or
// through registered converters), runs, pauses and stops them, keeps the graph's event queue,
// and answers seeking and the renderer interfaces on behalf of its filters.
//
// Implementation by concern: FilterGraph.cpp (filters, names, enumeration, state, clock),
// GraphConnect.cpp (connecting and rendering), GraphEvents.cpp (event queue), GraphSeeking.cpp
// (IMediaSeeking), GraphRendererProxy.cpp (IVideoWindow, IBasicVideo, IBasicAudio).
//
// Threads: the graph is built and controlled from one thread at a time (its owner's); filters
// post events from their streaming threads through IMediaEventSink, which touches only the event
// queue. Locks: stateLock_ (serialises Run/Pause/Stop and seeks) is taken before lock_ (the
// filter list and the timing fields). lock_ is never held while a filter or pin is called.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "GraphEvents.h"
#include "GraphInterfaces.h"
#include "GraphPins.h"
#include "VideoInterfaces.h"

// Makes the source filter for a file: a new filter (one reference) that has loaded `file`.
// VFW_E_UNKNOWN_FILE_TYPE when the file is not of a kind the factory reads.
using FileSourceFactory = std::function<HRESULT(const std::string& file, IBaseFilter** source)>;

// Process-wide hook through which RenderFile and AddSourceFilter find their source filter
// (the ASF file source installs itself here). An empty function removes the hook; without one
// RenderFile answers VFW_E_UNKNOWN_FILE_TYPE. Thread-safe.
void setFileSourceFactory(FileSourceFactory factory);

class CFilterGraph : public IGraphBuilder,
                     public IMediaControl,
                     public IMediaSeeking,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaFilter,
                     public IObjectWithSite,
                     public IVideoWindow,
                     public IBasicVideo,
                     public IBasicAudio,
                     public CUnknown {
public:
    static CUnknown* createInstance(IUnknown* outer, HRESULT* result);
    explicit CFilterGraph(IUnknown* outer);
    ~CFilterGraph() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(const char* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;

    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(const char* file, const char* playList) override;
    HRESULT AddSourceFilter(const char* file, const char* filterName, IBaseFilter** filter) override;
    HRESULT SetLogFile(intptr_t file) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // IMediaControl (Stop and Pause also serve IMediaFilter)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(long timeoutMs, OAFilterState* state) override;
    HRESULT StopWhenReady() override;

    // IMediaFilter / IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;  // null: no clock, run as fast as possible
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IMediaSeeking (GraphSeeking.cpp)
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    // IMediaEvent / IMediaEventEx (GraphEvents.cpp holds the queue)
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) override;
    HRESULT WaitForCompletion(long timeoutMs, long* code) override;
    HRESULT CancelDefaultHandling(long code) override;
    HRESULT RestoreDefaultHandling(long code) override;
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, long msg, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(long flags) override;
    HRESULT GetNotifyFlags(long* flags) override;

    // IMediaEventSink
    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

    // IObjectWithSite: the site may answer IAMGraphBuilderCallback, asked while connecting.
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID riid, void** ppv) override;

    // IVideoWindow, IBasicVideo, IBasicAudio (GraphRendererProxy.cpp): forwarded to the first filter
    // that answers the interface; without one, video methods fail with E_NOINTERFACE and audio
    // methods with E_NOTIMPL.
    HRESULT put_Caption(const char* caption) override;
    HRESULT get_Caption(std::string* caption) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_AutoShow(long autoShow) override;
    HRESULT get_AutoShow(long* autoShow) override;
    HRESULT put_Visible(long visible) override;
    HRESULT get_Visible(long* visible) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
    HRESULT put_FullScreenMode(long fullScreen) override;
    HRESULT get_FullScreenMode(long* fullScreen) override;
    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT GetVideoSize(long* width, long* height) override;
    HRESULT SetSourcePosition(long left, long top, long width, long height) override;
    HRESULT GetSourcePosition(long* left, long* top, long* width, long* height) override;
    HRESULT SetDefaultSourcePosition() override;
    HRESULT SetDestinationPosition(long left, long top, long width, long height) override;
    HRESULT GetDestinationPosition(long* left, long* top, long* width, long* height) override;
    HRESULT GetCurrentImage(long* bufferSize, long* dib) override;
    HRESULT put_Volume(long volume) override;
    HRESULT get_Volume(long* volume) override;
    HRESULT put_Balance(long balance) override;
    HRESULT get_Balance(long* balance) override;

    // --- for the enumerator and the graph's own parts -----------------------------------------
    struct FilterEntry {
        ComPtr<IBaseFilter> filter;
        std::string name;
    };
    std::vector<FilterEntry> filterList() const;  // copy, in the order added
    uint64_t listVersion() const;                 // changes with every add and remove

    // Deepest chain of converters intelligent connect inserts between two pins.
    static constexpr int kMaxConnectDepth = 3;

private:
    bool contains(IBaseFilter* filter) const;
    std::string uniqueName(const std::string& wanted) const;  // lock_ held
    // Filters ordered so that every filter comes before the filters upstream of it.
    std::vector<ComPtr<IBaseFilter>> downstreamFirst() const;
    std::set<LONG_PTR> connectedRenderers() const;
    HRESULT chooseDefaultClock();
    REFERENCE_TIME referenceNow() const;   // the clock's time (or a steady time without clock); lock_ held
    REFERENCE_TIME streamTimeNow() const;  // lock_ held
    HRESULT changeState(FILTER_STATE target, REFERENCE_TIME start);  // stateLock_ held

    // GraphConnect.cpp
    ComPtr<IAMGraphBuilderCallback> builderCallback() const;
    HRESULT connectThrough(IPin* out, IPin* in, int depth, const graphpins::MediaTypeList* offeredBefore = nullptr);
    HRESULT renderThrough(IPin* out, int depth);
    HRESULT tryCandidate(IMoniker* moniker, IPin* out, const AM_MEDIA_TYPE* type,
                         const std::function<HRESULT(IBaseFilter*)>& finish);

    // GraphSeeking.cpp
    std::vector<ComPtr<IMediaSeeking>> seekers() const;  // renderers first
    template <class F>
    HRESULT firstSeeker(F&& f) const;

    // GraphRendererProxy.cpp
    template <class T>
    ComPtr<T> firstAnswering() const;

    mutable std::recursive_mutex lock_;
    std::mutex stateLock_;
    std::vector<FilterEntry> filters_;     // guarded by lock_
    uint64_t version_ = 0;                 // guarded by lock_
    ComPtr<IUnknown> site_;                // guarded by lock_
    ComPtr<IReferenceClock> clock_;        // guarded by lock_
    bool clockChosen_ = false;             // guarded by lock_: SetSyncSource was called (null included)
    FILTER_STATE state_ = State_Stopped;   // guarded by lock_
    REFERENCE_TIME streamStart_ = 0;       // guarded by lock_: reference time of stream time 0 while running
    REFERENCE_TIME pausedStreamTime_ = 0;  // guarded by lock_: stream time at which the graph paused
    REFERENCE_TIME segmentStart_ = 0;      // guarded by lock_: media position at stream time 0
    REFERENCE_TIME ownStop_ = 0;           // guarded by lock_: stop position kept without seekable filters
    double ownRate_ = 1.0;                 // guarded by lock_
    std::atomic<bool> aborted_{false};     // atomic: set by Abort, read by ShouldOperationContinue
    GraphEventQueue events_;
};
