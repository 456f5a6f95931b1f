/*
 * Keeps a list of named media filters, hands out enumerators over it, picks the reference clock
 * and moves the filters between stopped, paused and running. State requests take stateLock_ and
 * meet in changeState, which gets an order from downstreamFirst and calls the filters one by one.
 * The list, its version, the clock and the timing fields are guarded by lock_; filters are joined,
 * started and stopped outside it, on copies. The version rises with each add and remove, which
 * tells enumerators that their snapshot is stale. Events go straight to events_ without either
 * lock.
 */
#include "FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/com/ComRuntime.h"
#include "GraphPins.h"

namespace {

// Filter names are kept as the filters can report them: at most MAX_FILTER_NAME - 1 bytes,
// cut at a UTF-8 character boundary.
std::string fitFilterName(std::string name) {
    const size_t max = MAX_FILTER_NAME - 1 - 5;  // room for " 0001"
    if (name.size() <= max) return name;
    // cut is the index of the first byte dropped, so it must not point inside a character. With a
    // three-byte character at bytes 249 to 251, name[250] is a continuation byte, cut moves back
    // to 249 and the whole character goes.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

// Enumerator over the graph's filters. It sees the list as it was at creation or at the last
// Reset: once the graph adds or removes a filter, Next and Skip fail with VFW_E_ENUM_OUT_OF_SYNC.
class CEnumFilters : public IEnumFilters, public CUnknown {
public:
    CEnumFilters(CFilterGraph* graph, size_t position)
        : graph_(static_cast<IGraphBuilder*>(graph)), impl_(graph), position_(position) {
        Reset();
        // Reset has just set position_ to 0, so the requested position is stored after it.
        position_ = position;
    }
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IEnumFilters) return getInterface(static_cast<IEnumFilters*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (!filters || (count > 1 && !fetched)) return E_POINTER;
        if (fetched) *fetched = 0;
        std::lock_guard lk(lock_);
        if (impl_->listVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        ULONG n = 0;
        // Each filter handed out carries a reference that the caller releases. Asking for 3 with 2
        // left delivers 2 and returns S_FALSE.
        while (n < count && position_ < snapshot_.size()) {
            filters[n] = snapshot_[position_++].get();
            filters[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard lk(lock_);
        if (impl_->listVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        // position_ never passes the end of the snapshot, so this unsigned subtraction cannot
        // wrap. With 5 filters and position 3, Skip(4) finds 2 left, moves to 5 and returns
        // S_FALSE.
        const size_t left = snapshot_.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard lk(lock_);
        // The version is read before the list: a change between the two reads is caught by Next.
        version_ = impl_->listVersion();
        snapshot_.clear();
        for (auto& e : impl_->filterList()) snapshot_.push_back(e.filter);
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** out) override {
        if (!out) return E_POINTER;
        std::lock_guard lk(lock_);
        ComPtr<IEnumFilters> copy(new CEnumFilters(impl_, 0));
        auto* c = static_cast<CEnumFilters*>(copy.get());
        // The constructor has taken a fresh snapshot; it is replaced by this enumerator's own,
        // version included. A clone of a stale enumerator is therefore stale too and needs its own
        // Reset.
        c->version_ = version_;
        c->snapshot_ = snapshot_;
        c->position_ = position_;
        *out = copy.detach();
        return S_OK;
    }

private:
    ComPtr<IGraphBuilder> graph_;  // keeps the graph alive while enumerating
    CFilterGraph* impl_;
    std::mutex lock_;
    std::vector<ComPtr<IBaseFilter>> snapshot_;  // guarded by lock_
    uint64_t version_ = 0;                       // guarded by lock_
    size_t position_ = 0;                        // guarded by lock_
};

// The initializer exists for its side effect: it registers the class during static initialization.
const bool registered = [] {
    registerBuiltinClass(CLSID_FilterGraph, "Filter Graph", &CFilterGraph::createInstance);
    return true;
}();

}  // namespace

CUnknown* CFilterGraph::createInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CFilterGraph(outer);
}

CFilterGraph::CFilterGraph(IUnknown* outer) : CUnknown(outer) {}

CFilterGraph::~CFilterGraph() {
    // Filters leave running graphs stopped, and every filter learns that it left the graph.
    std::vector<FilterEntry> list;
    {
        // The list is moved out under the lock so that the calls into the filters below run
        // without it.
        std::lock_guard lk(lock_);
        list.swap(filters_);
    }
    for (auto& e : list) {
        e.filter->Stop();
        // Both ends of a connection inside the graph are reached by this loop, as each filter's
        // pins are visited; no peer lookup is needed here, unlike in RemoveFilter.
        for (auto& pin : graphpins::pinsOf(e.filter.get())) pin->Disconnect();
    }
    for (auto& e : list) e.filter->JoinFilterGraph(nullptr, nullptr);
}

// The class inherits IUnknown along several paths, so each answer names the base whose pointer is
// returned. Base interfaces are served by the derived one: IMediaEvent by IMediaEventEx, IPersist
// by IMediaFilter.
HRESULT CFilterGraph::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        return getInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IMediaControl) return getInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaSeeking) return getInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaEventEx || riid == IID_IMediaEvent)
        return getInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEventSink) return getInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaFilter || riid == IID_IPersist) return getInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IObjectWithSite) return getInterface(static_cast<IObjectWithSite*>(this), ppv);
    if (riid == IID_IVideoWindow) return getInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo) return getInterface(static_cast<IBasicVideo*>(this), ppv);
    if (riid == IID_IBasicAudio) return getInterface(static_cast<IBasicAudio*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// --- filters and names ---------------------------------------------------------------------------

std::vector<CFilterGraph::FilterEntry> CFilterGraph::filterList() const {
    std::lock_guard lk(lock_);
    return filters_;
}

uint64_t CFilterGraph::listVersion() const {
    std::lock_guard lk(lock_);
    return version_;
}

bool CFilterGraph::contains(IBaseFilter* filter) const {
    std::lock_guard lk(lock_);
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const FilterEntry& e) { return e.filter.get() == filter; });
}

// Tries the wanted name first, then numbered forms: with "Source" taken, the next is "Source
// 0001". Returns an empty string once 9999 suffixes are used up, which AddFilter reports as a
// failure.
std::string CFilterGraph::uniqueName(const std::string& wanted) const {
    auto taken = [this](const std::string& n) {
        return std::any_of(filters_.begin(), filters_.end(), [&](const FilterEntry& e) { return e.name == n; });
    };
    if (!taken(wanted)) return wanted;
    for (int i = 1; i < 10000; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, " %04d", i);
        std::string candidate = wanted + suffix;
        if (!taken(candidate)) return candidate;
    }
    return {};
}

// Null and empty names become "Filter". The result is compared with the already shortened name, so
// only an added number yields VFW_S_DUPLICATE_NAME; shortening alone still returns S_OK.
HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const char* name) {
    if (!filter) return E_POINTER;
    std::string wanted = fitFilterName(name && *name ? name : "Filter");
    std::string given;
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard lk(lock_);
        for (auto& e : filters_)
            if (e.filter.get() == filter) return VFW_E_DUPLICATE_NAME;  // the same filter twice
        given = uniqueName(wanted);
        if (given.empty()) return VFW_E_DUPLICATE_NAME;
        // The entry goes in before the filter is told, so a filter that looks at the graph while
        // joining finds itself there, and the name is reserved. A refused join takes it out again.
        filters_.push_back({ComPtr<IBaseFilter>(filter), given});
        ++version_;
        clock = clock_;
    }
    const HRESULT joined = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), given.c_str());
    if (FAILED(joined)) {
        std::lock_guard lk(lock_);
        std::erase_if(filters_, [&](const FilterEntry& e) { return e.filter.get() == filter; });
        // The list changed twice, so the version rises again: an enumerator created during the
        // join must not go on handing out the refused filter.
        ++version_;
        return joined;
    }
    // A filter added after the clock was chosen would otherwise miss it, because changeState does
    // not distribute the clock again.
    if (clock) filter->SetSyncSource(clock.get());
    return given == wanted ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    ComPtr<IBaseFilter> keep(filter);  // the caller's pointer may be the graph's only reference
    if (!contains(filter)) return VFW_E_NOT_FOUND;
    FILTER_STATE fs = State_Stopped;
    if (SUCCEEDED(filter->GetState(0, &fs)) && fs != State_Stopped) filter->Stop();
    for (auto& pin : graphpins::pinsOf(filter)) {
        // The peer belongs to a filter that may stay in the graph, so its end is disconnected
        // explicitly; otherwise it would still count as connected.
        if (auto peer = graphpins::peerOf(pin.get())) peer->Disconnect();
        pin->Disconnect();
    }
    bool wasClock = false;
    {
        std::lock_guard lk(lock_);
        std::erase_if(filters_, [&](const FilterEntry& e) { return e.filter.get() == filter; });
        ++version_;
        // The clock may be another interface of the same object with a different address, so
        // object identity is compared, not pointers. Clearing clockChosen_ lets the next start
        // pick a new default.
        if (clock_ && isSameObject(clock_.get(), filter)) {
            clock_.reset();
            clockChosen_ = false;
            wasClock = true;
        }
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->SetSyncSource(nullptr);
    // The remaining filters were given this filter's clock and must let go of it.
    if (wasClock)
        for (auto& e : filterList()) e.filter->SetSyncSource(nullptr);
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
    if (!filters) return E_POINTER;
    ComPtr<IEnumFilters> e(new CEnumFilters(this, 0));
    *filters = e.detach();
    return S_OK;
}

// Matches the name as stored, so a filter renamed on adding is found only under its numbered name.
// The result carries a reference, and is null when nothing matches.
HRESULT CFilterGraph::FindFilterByName(const char* name, IBaseFilter** filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    std::lock_guard lk(lock_);
    for (auto& e : filters_)
        if (e.name == name) {
            *filter = e.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::SetLogFile(intptr_t) { return S_OK; }

HRESULT CFilterGraph::Abort() {
    aborted_ = true;
    return S_OK;
}

// S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would miss the abort.
// Run without arguments clears the flag.
HRESULT CFilterGraph::ShouldOperationContinue() { return aborted_ ? S_FALSE : S_OK; }

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

// --- site ----------------------------------------------------------------------------------------

HRESULT CFilterGraph::SetSite(IUnknown* site) {
    std::lock_guard lk(lock_);
    site_ = site;
    return S_OK;
}

HRESULT CFilterGraph::GetSite(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IUnknown> site;
    {
        std::lock_guard lk(lock_);
        // The copy keeps the site alive while QueryInterface runs outside the lock.
        site = site_;
    }
    if (!site) return E_FAIL;
    return site->QueryInterface(riid, ppv);
}

// --- order, clock and state ----------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> CFilterGraph::downstreamFirst() const {
    const auto list = filterList();
    std::map<IBaseFilter*, int> mark;  // 0 new, 1 visiting, 2 done
    std::vector<ComPtr<IBaseFilter>> order;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        int& m = mark[f];
        if (m != 0) return;  // done, or a cycle through a feedback connection
        m = 1;
        for (auto& pin : graphpins::pinsOf(f, PINDIR_OUTPUT))
            if (auto peer = graphpins::peerOf(pin.get()))
                if (auto down = graphpins::filterOf(peer.get()); down && mark.count(down.get())) visit(down.get());
        mark[f] = 2;
        order.emplace_back(f);
    };
    // Entering the graph's filters beforehand makes mark double as a membership test: a peer whose
    // filter is not in the list is not followed.
    for (auto& e : list) mark[e.filter.get()] = 0;
    for (auto& e : list) visit(e.filter.get());
    return order;
}

// Identifies renderers by their IBaseFilter address, without holding references. One connected
// input is enough; a renderer with none gets no data and is left out of the completion set.
std::set<LONG_PTR> CFilterGraph::connectedRenderers() const {
    std::set<LONG_PTR> out;
    for (auto& e : filterList()) {
        if (!graphpins::isRenderer(e.filter.get())) continue;
        for (auto& pin : graphpins::pinsOf(e.filter.get(), PINDIR_INPUT))
            if (graphpins::peerOf(pin.get())) {
                out.insert(reinterpret_cast<LONG_PTR>(e.filter.get()));
                break;
            }
    }
    return out;
}

// Asks the filters for a clock, then falls back to the system clock. Success sets clockChosen_, so
// later starts keep the clock; failure leaves it unset and the next start tries again.
HRESULT CFilterGraph::chooseDefaultClock() {
    ComPtr<IReferenceClock> chosen;
    for (auto& f : downstreamFirst())  // renderers come first, as the clock of the sound device should
        if (SUCCEEDED(f->QueryInterface(IReferenceClock::iid, chosen.putVoid())) && chosen) break;
    if (!chosen) {
        const HRESULT h = ::createInstance(CLSID_SystemClock, chosen);
        if (FAILED(h)) return h;
    }
    {
        std::lock_guard lk(lock_);
        clock_ = chosen;
        clockChosen_ = true;
    }
    for (auto& e : filterList()) e.filter->SetSyncSource(chosen.get());
    return S_OK;
}

REFERENCE_TIME CFilterGraph::referenceNow() const {
    REFERENCE_TIME t = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&t))) return t;
    using namespace std::chrono;
    // Reference time counts units of 100 ns, hence the division: one second is 1,000,000,000 ns or
    // 10,000,000 units.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

REFERENCE_TIME CFilterGraph::streamTimeNow() const {
    switch (state_) {
        case State_Running:
            // Just after a start from 0, streamStart_ still lies up to 10 ms ahead; the difference
            // is then negative and reported as 0.
            return std::max<REFERENCE_TIME>(0, referenceNow() - streamStart_);
        case State_Paused:
            return pausedStreamTime_;
        default:
            return 0;
    }
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    // Held through the choice, so the graph cannot start between the check and the distribution.
    // The mutex is not recursive, which is why changeState calls chooseDefaultClock directly.
    std::lock_guard sl(stateLock_);
    {
        std::lock_guard lk(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    return chooseDefaultClock();
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard sl(stateLock_);
    {
        std::lock_guard lk(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        clock_ = clock;
        // Set for a null clock as well, so that changeState does not replace the wish for no clock
        // with a default.
        clockChosen_ = true;
    }
    for (auto& e : filterList()) e.filter->SetSyncSource(clock);
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lk(lock_);
    *clock = clock_.get();
    if (*clock) (*clock)->AddRef();
    return clock_ ? S_OK : S_FALSE;
}

// Walks from the current state to the target, passing through Paused between Stopped and Running.
// Returns S_FALSE when a filter answered with a success code other than S_OK, meaning its
// transition is not finished.
HRESULT CFilterGraph::changeState(FILTER_STATE target, REFERENCE_TIME start) {
    FILTER_STATE from;
    bool needClock;
    {
        std::lock_guard lk(lock_);
        from = state_;
        needClock = !clockChosen_;
    }
    if (from == target && target != State_Running) return S_OK;
    // A running graph keeps its time base: a new start time is ignored.
    if (from == State_Running && target == State_Running) return S_OK;
    if (from == State_Stopped && needClock) chooseDefaultClock();  // without a clock the graph still runs

    // Downstream filters change first, so a receiver is ready before the filter feeding it begins
    // to deliver.
    const auto order = downstreamFirst();
    bool intermediate = false;
    auto callAll = [&](auto&& call) -> HRESULT {
        for (auto& f : order) {
            const HRESULT h = call(f.get());
            if (FAILED(h)) return h;
            if (h != S_OK) intermediate = true;
        }
        return S_OK;
    };
    // Results are ignored so that one failing filter does not keep the others from being stopped.
    auto stopAll = [&] {
        for (auto& f : order) f->Stop();
    };

    if (target == State_Stopped) {
        // Where the graph stood becomes where it starts again.
        int64_t current = 0;
        // Asked before stopping, because streamTimeNow answers 0 once state_ is Stopped. It runs
        // with stateLock_ held, so GetCurrentPosition must not take that lock.
        const bool havePosition = SUCCEEDED(GetCurrentPosition(&current));
        stopAll();
        events_.clearCompletion();
        {
            std::lock_guard lk(lock_);
            state_ = State_Stopped;
            pausedStreamTime_ = 0;
            // Stream time restarts at 0, so the position moves into the segment start: stopped 5 s
            // into the media, the graph has segmentStart_ at 5 s and stream time 0.
            if (havePosition) segmentStart_ = current;
        }
        // The first seeker that accepts the position ends the loop. If none does, stopping still
        // succeeds.
        if (havePosition)
            for (auto& s : seekers())
                if (SUCCEEDED(
                        s->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)))
                    break;
        return S_OK;
    }

    if (from == State_Stopped) {
        // Must precede Pause: filters may post events as soon as data flows, and a later reset
        // could discard a completion.
        events_.resetCompletion(connectedRenderers());
        {
            std::lock_guard lk(lock_);
            pausedStreamTime_ = 0;
        }
        const HRESULT h = callAll([](IBaseFilter* f) { return f->Pause(); });
        if (FAILED(h)) {
            // Filters already paused are brought back, which matches state_, still Stopped here.
            stopAll();
            return h;
        }
        std::lock_guard lk(lock_);
        state_ = State_Paused;
    }

    if (target == State_Paused) {
        if (from == State_Running) {
            {
                std::lock_guard lk(lock_);
                // Must be read while state_ is still Running; in Paused, streamTimeNow would
                // return the old value of this very field.
                pausedStreamTime_ = streamTimeNow();
            }
            const HRESULT h = callAll([](IBaseFilter* f) { return f->Pause(); });
            if (FAILED(h)) return h;
            std::lock_guard lk(lock_);
            state_ = State_Paused;
        }
        return intermediate ? S_FALSE : S_OK;
    }

    // target == Running, the graph is paused now.
    REFERENCE_TIME base;
    {
        std::lock_guard lk(lock_);
        // A little lead so that every filter is running before the first sample is due.
        base = start != 0 ? start : referenceNow() + 10 * MILLISECONDS - pausedStreamTime_;
        streamStart_ = base;
    }
    const HRESULT h = callAll([base](IBaseFilter* f) { return f->Run(base); });
    if (FAILED(h)) {
        // state_ is still Paused, so filters that had begun to run are put back to match it.
        callAll([](IBaseFilter* f) { return f->Pause(); });
        return h;
    }
    std::lock_guard lk(lock_);
    state_ = State_Running;
    // The flag also covers the Pause pass above, so a start from Stopped reports S_FALSE if a
    // filter was still cueing.
    return intermediate ? S_FALSE : S_OK;
}

HRESULT CFilterGraph::Run() {
    std::lock_guard sl(stateLock_);
    aborted_ = false;
    return changeState(State_Running, 0);
}

HRESULT CFilterGraph::Run(REFERENCE_TIME start) {
    std::lock_guard sl(stateLock_);
    return changeState(State_Running, start);
}

HRESULT CFilterGraph::Pause() {
    std::lock_guard sl(stateLock_);
    return changeState(State_Paused, 0);
}

HRESULT CFilterGraph::Stop() {
    std::lock_guard sl(stateLock_);
    return changeState(State_Stopped, 0);
}

// Takes no lock itself, since Stop takes the non-recursive stateLock_.
HRESULT CFilterGraph::StopWhenReady() { return Stop(); }

// Reports the graph's own state; the filters only decide the result code. The timeout applies to
// each filter in turn, so three filters with 1000 ms can take 3 s.
HRESULT CFilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    HRESULT result = S_OK;
    for (auto& e : filterList()) {
        FILTER_STATE fs;
        const HRESULT h = e.filter->GetState(timeoutMs, &fs);
        if (h == VFW_S_STATE_INTERMEDIATE || h == VFW_S_CANT_CUE) result = h;
    }
    std::lock_guard lk(lock_);
    *state = state_;
    return result;
}

HRESULT CFilterGraph::GetState(long timeoutMs, OAFilterState* state) {
    if (!state) return E_POINTER;
    FILTER_STATE fs;
    // A negative timeout becomes the largest DWORD, which stands for waiting without limit.
    const HRESULT h = GetState(static_cast<DWORD>(timeoutMs < 0 ? 0xFFFFFFFFu : timeoutMs), &fs);
    *state = fs;
    return h;
}

// --- events --------------------------------------------------------------------------------------

HRESULT CFilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    return events_.notify(code, param1, param2);
}

HRESULT CFilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) {
    return events_.getEvent(code, param1, param2, timeoutMs);
}

// Waits without holding a graph lock, so another thread can still stop the graph meanwhile.
HRESULT CFilterGraph::WaitForCompletion(long timeoutMs, long* code) {
    return events_.waitForCompletion(timeoutMs, code);
}

HRESULT CFilterGraph::CancelDefaultHandling(long code) { return events_.cancelDefaultHandling(code); }
HRESULT CFilterGraph::RestoreDefaultHandling(long code) { return events_.restoreDefaultHandling(code); }

// Every parameter of the events here is a number; nothing to free.
HRESULT CFilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT CFilterGraph::SetNotifyWindow(OAHWND window, long msg, LONG_PTR instanceData) {
    return events_.setNotifyWindow(window, msg, instanceData);
}

HRESULT CFilterGraph::SetNotifyFlags(long flags) { return events_.setNotifyFlags(flags); }
HRESULT CFilterGraph::GetNotifyFlags(long* flags) { return events_.getNotifyFlags(flags); }
