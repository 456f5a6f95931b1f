/*
 * Builds and runs one filter graph on the thread that creates the object, and turns graph events,
 * timer ticks and writer status into calls of the subclass's HandleGraphEvent. The constructor
 * ties the graph to the selection callback, the renderer and the notify object; SetState or RunAt
 * then has the subclass build the graph when it leaves the stopped state. Graph events and ticks
 * arrive through the notify object on the owner's thread, while OnStatus runs on its caller's
 * thread. Destroy cuts the notify and callback links before the object's own reference is dropped.
 */
#include "uKvAsfBase.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "platform/sys/FileModes.h"
#include "platform/sys/Folders.h"
#include "common/KavroCCTVConsts.h"
#include "uKvDib.h"
#include "uKvExceptions.h"
#include "uKvRecordingName.h"
#include "uKvTagName.h"
#include "uRendererPool.h"

TKvAsfBase::TKvAsfBase(int cameraNo, bool restrictFilters, bool preferVMR9)
    : CUnknown(nullptr), CameraNo(cameraNo), PreferVMR9(preferVMR9) {
    // Taken before any interface of this object is handed out: a callee that adds and releases a
    // reference would otherwise bring the count back to zero and delete the half-built object.
    nonDelegatingAddRef();
    CoInitialize(nullptr);
    dsCheck(createInstance(CLSID_FilterGraph, graph_));

    builderCallback_ = new TGraphBuilderCallback();
    builderCallback_->Enabled = restrictFilters;
    ComPtr<IObjectWithSite> site;
    dsCheck(graph_.as(site));
    dsCheck(site->SetSite(static_cast<IAMGraphBuilderCallback*>(builderCallback_.get())));

    renderer_ = TakeRenderer(preferVMR9);
    dsCheck(graph_->AddFilter(renderer_.get(), TagName(CLSID_VideoRendererDefault).c_str()));

    dsCheck(graph_.as(mediaControl_));
    dsCheck(graph_.as(mediaSeeking_));
    dsCheck(graph_.as(mediaEvent_));

    // Both callbacks run from this thread's event loop, so they cannot reach the pure virtual
    // HandleGraphEvent before the subclass is constructed. The timer id is dropped: every timer
    // armed on the notify object yields the same EC_TIMER_TICK.
    notifyWindow_ = std::make_unique<TNotifyWindow>(
        [this](long msg, LONG_PTR) {
            if (msg == WM_GRAPHNOTIFY) PumpGraphEvent();
        },
        [this](int) {
            try {
                HandleGraphEvent(EC_TIMER_TICK, 0, 0);
            } catch (const std::exception& e) {
                DoLog(5000, e.what());
            }
            if (onEventHandled_) onEventHandled_();
        });
    dsCheck(mediaEvent_->SetNotifyWindow(notifyWindow_->handle(), WM_GRAPHNOTIFY, 0));
}

TKvAsfBase::~TKvAsfBase() {
    // Covers an object deleted without TKvAsfDeleter; the subclass part is already gone here, so
    // only the base's clean-up can run.
    if (!destroyed_) TKvAsfBase::Destroy();
}

HRESULT TKvAsfBase::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMStatusCallback) return getInterface(static_cast<IWMStatusCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

void TKvAsfBase::CheckOwnerThread(const char* operation) const {
    if (OnOwnerThread()) return;
    std::fprintf(stderr, "Kavro CCTV: %s of camera %d called off its owner's thread\n", operation, CameraNo);
    std::abort();
}

void TKvAsfBase::Destroy() {
    if (destroyed_) return;
    CheckOwnerThread("Destroy");
    destroyed_ = true;
    // The graph knows the notify object by its plain address, so the handle is cleared before the
    // object behind it is deleted.
    if (mediaEvent_) mediaEvent_->SetNotifyWindow(0, WM_GRAPHNOTIFY, 0);
    notifyWindow_.reset();
    if (graph_) {
        if (auto site = graph_.as<IObjectWithSite>()) site->SetSite(nullptr);
    }
    builderCallback_ = nullptr;
    {
        std::lock_guard<std::mutex> guard(debugLock_);
        debugLines_.clear();
    }
    CoUninitialize();
}

void TKvAsfDeleter::operator()(TKvAsfBase* object) const {
    if (!object) return;
    object->Destroy();
    // Deletes the object only when no callback reference is left; otherwise the last holder's
    // release does.
    object->nonDelegatingRelease();
}

// --- accessors ---------------------------------------------------------------------------------

void TKvAsfBase::SetOnLog(TOnLog onLog) {
    CheckOwnerThread("SetOnLog");
    onLog_ = std::move(onLog);
}

void TKvAsfBase::SetOnEventHandled(std::function<void()> onEventHandled) {
    CheckOwnerThread("SetOnEventHandled");
    onEventHandled_ = std::move(onEventHandled);
}

const ComPtr<IGraphBuilder>& TKvAsfBase::Graph() const {
    CheckOwnerThread("Graph");
    return graph_;
}

const ComPtr<IMediaControl>& TKvAsfBase::MediaControl() const {
    CheckOwnerThread("MediaControl");
    return mediaControl_;
}

const ComPtr<IMediaSeeking>& TKvAsfBase::MediaSeeking() const {
    CheckOwnerThread("MediaSeeking");
    return mediaSeeking_;
}

const ComPtr<IMediaEventEx>& TKvAsfBase::MediaEvent() const {
    CheckOwnerThread("MediaEvent");
    return mediaEvent_;
}

const ComPtr<TGraphBuilderCallback>& TKvAsfBase::BuilderCallback() const {
    CheckOwnerThread("BuilderCallback");
    return builderCallback_;
}

const ComPtr<IBaseFilter>& TKvAsfBase::Renderer() const {
    CheckOwnerThread("Renderer");
    return renderer_;
}

int TKvAsfBase::BuildCount() const {
    CheckOwnerThread("BuildCount");
    return buildCount_;
}

TNotifyWindow* TKvAsfBase::NotifyWindow() const {
    CheckOwnerThread("NotifyWindow");
    return notifyWindow_.get();
}

// --- state -------------------------------------------------------------------------------------

int TKvAsfBase::State() const {
    CheckOwnerThread("State");
    return state_;
}

// The new state is stored only after the graph accepted it. If building or starting fails, state_
// stays at 0 and the next attempt builds again; going from 1 to 2 or back reuses the built graph.
void TKvAsfBase::SetState(int newState) {
    CheckOwnerThread("SetState");
    if (newState == state_) return;
    if (newState == 0) {
        dsCheck(mediaControl_->Stop());
    } else {
        if (state_ == 0) {
            BuildGraph();
            ++buildCount_;
        }
        dsCheck(newState == 1 ? mediaControl_->Pause() : mediaControl_->Run());
    }
    state_ = newState;
}

void TKvAsfBase::RunAt(int64_t runAt) {
    CheckOwnerThread("RunAt");
    if (state_ == 2) return;
    // Pausing first gets the graph built and lets its filters prepare before the start moment
    // comes. IMediaControl::Run takes no start time, hence the call through IMediaFilter.
    if (state_ == 0) SetState(1);
    ComPtr<IMediaFilter> filter;
    dsCheck(graph_.as(filter));
    dsCheck(filter->Run(runAt));
    state_ = 2;
}

int64_t TKvAsfBase::ReferenceTime() {
    CheckOwnerThread("ReferenceTime");
    ComPtr<IMediaFilter> filter;
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(graph_.as(filter)) && filter->GetSyncSource(clock.put()) == S_OK && clock &&
        SUCCEEDED(clock->GetTime(&now)))
        return now;
    // Without a clock the graph's stream time follows the monotonic clock.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds in 100-ns units: 5 s and 250000000 ns give 50000000 + 2500000 =
    // 52500000.
    return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

int64_t TKvAsfBase::GetCurrentPosition() {
    CheckOwnerThread("GetCurrentPosition");
    int64_t current = 0, stop = 0;
    dsCheck(mediaSeeking_->GetPositions(&current, &stop));
    return current;
}

void TKvAsfBase::SetCurrentPosition(int64_t position) {
    CheckOwnerThread("SetCurrentPosition");
    int64_t current = position, stop = position;
    // NoPositioning leaves the stop position as it is, so the value in `stop` is ignored.
    dsCheck(mediaSeeking_->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning));
}

void TKvAsfBase::SetVolume(long volume) {
    CheckOwnerThread("SetVolume");
    ComPtr<IBasicAudio> audio;
    dsCheck(graph_.as(audio));
    const HRESULT result = audio->put_Volume(volume);
    // A graph without an audio renderer answers E_NOTIMPL; a volume set there is ignored rather
    // than raised as an error.
    if (result != E_NOTIMPL) dsCheck(result);
}

void TKvAsfBase::DigitalZoom(int key) {
    CheckOwnerThread("DigitalZoom");
    auto video = graph_.as<IBasicVideo>();
    if (!video) return;
    long vw = 0, vh = 0;
    TKvRect source;
    if (FAILED(video->GetVideoSize(&vw, &vh))) return;
    if (FAILED(video->GetSourcePosition(&source.Left, &source.Top, &source.Width, &source.Height))) return;
    if (auto next = digitalZoomStep(key, vw, vh, source))
        video->SetSourcePosition(next->Left, next->Top, next->Width, next->Height);
}

std::string TKvAsfBase::SaveLiveSnapshot() {
    CheckOwnerThread("SaveLiveSnapshot");
    const QDateTime now = QDateTime::currentDateTime();
    const std::string fileName =
        joinRecordingPath(folders::tempFolder(), recordingStem(CameraNo, now) + ".bmp");
    ComPtr<IBasicVideo> video;
    dsCheck(graph_.as(video));
    long size = 0;
    dsCheck(video->GetCurrentImage(&size, nullptr));
    std::vector<long> buffer;
    try {
        // Rounded up to whole longs, which also aligns the buffer for the bitmap header: with an
        // 8-byte long, 13 bytes need (13 + 7) / 8 = 2 elements.
        buffer.resize((static_cast<size_t>(size) + sizeof(long) - 1) / sizeof(long));
    } catch (const std::bad_alloc&) {
        throw EKvOutOfMemory();
    }
    dsCheck(video->GetCurrentImage(&size, buffer.data()));
    const QImage image = dibTo24BitImage(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(size));
    // Created with the recordings' mode first: the picture is written into it and keeps it.
    if (image.isNull() || !filemodes::createEmpty(fileName, filemodes::kRecording) ||
        !image.save(QString::fromStdString(fileName), "BMP"))
        throw EDirectShowException(E_FAIL);
    return fileName;
}

// --- graph helpers -----------------------------------------------------------------------------

HRESULT TKvAsfBase::FindTaggedFilter(const GUID& id, ComPtr<IBaseFilter>& filter) {
    CheckOwnerThread("FindTaggedFilter");
    return graph_->FindFilterByName(TagName(id).c_str(), filter.put());
}

// Removes the filters that match an id in `keep`, and those without a tag or with the remove mark;
// the other tagged filters stay but lose their connections. Calling it with one device category
// thus takes out that source and leaves a tagged renderer in place, unconnected.
void TKvAsfBase::ClearGraph(const std::vector<GUID>& keep) {
    CheckOwnerThread("ClearGraph");
    ComPtr<IEnumFilters> filters;
    dsCheck(graph_->EnumFilters(filters.put()));
    for (;;) {
        ComPtr<IBaseFilter> filter;
        ULONG fetched = 0;
        const HRESULT next = filters->Next(1, filter.put(), &fetched);
        // The filter list changed under the enumerator: start over from the first filter.
        if (next == VFW_E_ENUM_OUT_OF_SYNC) {
            filters->Reset();
            continue;
        }
        if (next != S_OK || fetched != 1) break;
        CLSID clsid{};
        FILTER_INFO info{};
        if (FAILED(filter->GetClassID(&clsid)) || FAILED(filter->QueryFilterInfo(&info))) break;
        // QueryFilterInfo adds a reference to the graph, which would keep it alive if not
        // released.
        if (info.pGraph) info.pGraph->Release();
        const std::string name = info.achName;

        bool keeper = name.rfind(kTagPrefix, 0) == 0 && name.find(kTagRemoveMark) == std::string::npos;
        if (keeper) {
            for (const GUID& g : keep) {
                ComPtr<IUnknown> answer;
                // An id matches by class, by tag name or by an interface the filter offers, so a
                // caller may pass a class, a category or an interface id.
                if (clsid == g || name == TagName(g) || SUCCEEDED(filter->QueryInterface(g, answer.putVoid()))) {
                    keeper = false;
                    break;
                }
            }
        }
        if (keeper) {
            ComPtr<IEnumPins> pins;
            if (SUCCEEDED(filter->EnumPins(pins.put()))) {
                ComPtr<IPin> pin;
                while (pins->Next(1, pin.put(), nullptr) == S_OK) pin->Disconnect();
            }
        } else {
            dsCheck(graph_->RemoveFilter(filter.get()));
            // Removing a filter makes the enumerator stale, so the walk restarts; kept filters are
            // met again, and disconnecting a free pin changes nothing.
            filters->Reset();
        }
    }
}

// --- diagnostics -------------------------------------------------------------------------------

void TKvAsfBase::AddDebugLine(const std::string& text) {
    const QString line = QTime::currentTime().toString("HH:mm:ss:zzz") + "> " + QString::fromStdString(text);
    std::lock_guard<std::mutex> guard(debugLock_);
    debugLines_.append(line);
}

std::string TKvAsfBase::GetDebugText(bool clear) {
    std::lock_guard<std::mutex> guard(debugLock_);
    const std::string text = debugLines_.join("\n").toStdString();
    // Cleared under the same lock as the copy, so a line added by another thread is not lost
    // between the two.
    if (clear) debugLines_.clear();
    return text;
}

void TKvAsfBase::DoLog(int level, const std::string& msg) {
    if (onLog_) onLog_(this, level, msg);
}

// --- events ------------------------------------------------------------------------------------

void TKvAsfBase::PumpGraphEvent() {
    CheckOwnerThread("PumpGraphEvent");
    if (!mediaEvent_) return;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waits at most 1 ms: a notification whose event is already gone ends here.
    if (FAILED(mediaEvent_->GetEvent(&code, &p1, &p2, 1))) return;
    // Freed before the handler runs, so handlers can use p1 and p2 only as plain numbers.
    if (FAILED(mediaEvent_->FreeEventParams(code, p1, p2))) return;
    // An exception here would leave the Qt event loop; it is reported like any engine error.
    try {
        HandleGraphEvent(code, p1, p2);
    } catch (const std::exception& e) {
        DoLog(5000, e.what());
    }
    if (onEventHandled_) onEventHandled_();
}

HRESULT TKvAsfBase::OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE* value, void*) {
    // Runs on the writer runtime's thread, which cannot take an error back.
    try {
        // An error has its code in `result`, which takes the place of the value pointer; a
        // receiver must look at the status before it reads the second parameter.
        const LONG_PTR param2 =
            status == WMT_ERROR ? static_cast<LONG_PTR>(result) : reinterpret_cast<LONG_PTR>(value);
        HandleGraphEvent(EC_WRITER_STATUS, static_cast<LONG_PTR>(status), param2);
    } catch (const std::exception& e) {
        DoLog(3000, e.what());
    } catch (...) {
    }
    return S_OK;
}
