/*
 * Drives a filter's connected pins through stopped, paused and running, and answers for its clock,
 * its pins and its link to the graph. Stop, Pause and Run hold filterLock_ across the pin calls
 * and store the new state afterwards, so a pin still sees the old state during its callback. The
 * clock has a separate lock, and state, start time and sink are atomics, which lets streaming
 * threads call StreamTime and NotifyEvent while another thread holds filterLock_ and waits for
 * them. JoinFilterGraph has to supply a sink before NotifyEvent can deliver anything.
 */
#include "BaseFilter.h"

#include <algorithm>
#include <cstring>

#include "BasePin.h"
#include "EnumPins.h"

CBaseFilter::CBaseFilter(const char*, IUnknown* outer, const CLSID& clsid) : CUnknown(outer), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBaseFilter) return getInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return getInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return getInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    std::lock_guard guard(filterLock_);
    HRESULT result = S_OK;
    // Stopping a stopped filter skips the pins and returns S_OK, so repeated calls are harmless to
    // them.
    if (state_.load() != State_Stopped) {
        const int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            const HRESULT hr = pin->Inactive();
            // Keeps the first failure but goes on to the remaining pins, so one bad pin does not
            // leave the others active. With results S_OK, E_FAIL, E_POINTER the caller gets
            // E_FAIL. Success codes other than S_OK are dropped.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    state_ = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    std::lock_guard guard(filterLock_);
    HRESULT result = S_OK;
    // Pins are activated only when coming from stopped. Going from running to paused changes just
    // the state, because the pins are already active.
    if (state_.load() == State_Stopped) {
        const int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            const HRESULT hr = pin->Active();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    state_ = State_Paused;
    return result;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    std::lock_guard guard(filterLock_);
    HRESULT result = S_OK;
    // Pins must be active before they run, so a stopped filter passes through Pause first. That
    // call is virtual and takes filterLock_ again, which works because the mutex is recursive. If
    // it fails, no pin is run and start_ keeps its old value.
    if (state_.load() == State_Stopped) {
        result = Pause();
        if (FAILED(result)) return result;
    }
    // Stored ahead of the pin calls so that a pin asking for StreamTime inside its Run already
    // gets the new origin. When the filter is already running, this is the only effect: the pins
    // are not called again.
    start_ = start;
    if (state_.load() == State_Paused) {
        const int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            const HRESULT hr = pin->Run(start);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    state_ = State_Running;
    return result;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_.load();
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard guard(filterLock_);
    // Declared outside the inner scope so that it outlives clockGuard. It is destroyed before the
    // outer guard, so the release still happens under filterLock_.
    ComPtr<IReferenceClock> old;
    {
        std::lock_guard clockGuard(clockLock_);
        old = std::move(clock_);
        clock_ = clock;
    }
    // The old clock is released outside clockLock_: its destructor may join a thread.
    return S_OK;
}

// The reference taken by clock() passes to the caller, who must release it. Without a clock the
// result is null and still S_OK.
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = this->clock().detach();
    return S_OK;
}

ComPtr<IReferenceClock> CBaseFilter::clock() {
    std::lock_guard guard(clockLock_);
    return clock_;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    // The local reference keeps the clock alive through GetTime even if SetSyncSource replaces it
    // meanwhile. With the clock at 1500 and a start of 1000 the stream time is 500; before the
    // start time it is negative.
    ComPtr<IReferenceClock> c = clock();
    if (!c) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = c->GetTime(&now);
    if (FAILED(hr)) return hr;
    *time = now - start_.load();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    auto* e = new CEnumPins(this);
    return e->nonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(pins));
}

// The first pin with exactly this name wins and is returned with a reference the caller must
// release. On VFW_E_NOT_FOUND the output is null.
HRESULT CBaseFilter::FindPin(const char* id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    std::lock_guard guard(filterLock_);
    const int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard guard(filterLock_);
    // Leaves room for the terminator: a name of MAX_FILTER_NAME characters loses its last one, a
    // shorter name is copied whole.
    const size_t n = std::min(name_.size(), size_t(MAX_FILTER_NAME - 1));
    std::memcpy(info->achName, name_.data(), n);
    info->achName[n] = 0;
    info->pGraph = graph_.load();
    // The filter itself holds no reference on the graph, so one is added here for the caller to
    // release.
    if (info->pGraph) info->pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char* name) {
    std::lock_guard guard(filterLock_);
    graph_ = graph;
    IMediaEventSink* sink = nullptr;
    // A graph without an event sink is accepted. sink_ then becomes null, as it does when the
    // filter leaves the graph, and NotifyEvent returns E_NOTIMPL.
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        // The graph owns us: a reference on its sink would keep it alive through a cycle.
        sink->Release();
    } else {
        sink = nullptr;
    }
    sink_ = sink;
    name_ = name ? name : "";
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(std::string*) { return E_NOTIMPL; }

std::string CBaseFilter::name() {
    std::lock_guard guard(filterLock_);
    return name_;
}

// Reads the sink once into a local, so the null test and the call use the same pointer. For
// EC_COMPLETE the caller's param2 is overwritten.
HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = sink_.load();
    if (!sink) return E_NOTIMPL;
    // The graph counts renderers by the filter that completed, as the platform does.
    if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, param1, param2);
}
