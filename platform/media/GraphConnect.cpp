// Connecting pins: direct connection, intelligent connect through registered filters, rendering
// an output pin and rendering a file.
#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "FilterGraph.h"
#include "FilterMapper.h"
#include "GraphPins.h"
#include "Moniker.h"

using namespace graphpins;

namespace {

// A function-local static is constructed on first use, so setFileSourceFactory also works when
// called during another file's static initialization.
std::mutex& factoryLock() {
    static std::mutex m;
    return m;
}
FileSourceFactory& factorySlot() {  // guarded by factoryLock()
    static FileSourceFactory f;
    return f;
}

// Distinct (major, subtype) pairs of the types a pin offers, each with the first full type that
// offered it; a pin that offers none is tried once with a wildcard.
struct OfferedType {
    // The pair drives the mapper search, while the full type is what gets proposed to the pins in
    // ConnectDirect.
    std::pair<GUID, GUID> key;
    const AM_MEDIA_TYPE* type;  // owned by the MediaTypeList; null for the wildcard
};
// Keeps the order in which the pin offers its types, so its first choices are searched first. The
// results point into the list, which must outlive them.
std::vector<OfferedType> offeredTypes(const MediaTypeList& list) {
    std::vector<OfferedType> out;
    for (auto* mt : list.types()) {
        std::pair<GUID, GUID> key{mt->majortype, mt->subtype};
        if (std::none_of(out.begin(), out.end(), [&](const OfferedType& o) { return o.key == key; }))
            out.push_back({key, mt});
    }
    if (out.empty()) out.push_back({{GUID_NULL, GUID_NULL}, nullptr});
    return out;
}

// Returns a snapshot, so callers can connect pins while looping over it.
std::vector<ComPtr<IPin>> unconnectedPins(IBaseFilter* filter, PIN_DIRECTION dir) {
    std::vector<ComPtr<IPin>> out;
    for (auto& p : pinsOf(filter, dir))
        if (!peerOf(p.get())) out.push_back(p);
    return out;
}

}  // namespace

// An empty factory is allowed; AddSourceFilter then answers VFW_E_UNKNOWN_FILE_TYPE.
void setFileSourceFactory(FileSourceFactory factory) {
    std::lock_guard lk(factoryLock());
    factorySlot() = std::move(factory);
}

// Only the site pointer is copied under the lock; the query runs outside it, so the site's code is
// not entered with lock_ held. The result is null without a site or when the site lacks the
// interface.
ComPtr<IAMGraphBuilderCallback> CFilterGraph::builderCallback() const {
    ComPtr<IUnknown> site;
    {
        std::lock_guard lk(lock_);
        site = site_;
    }
    ComPtr<IAMGraphBuilderCallback> cb;
    if (site) site->QueryInterface(IAMGraphBuilderCallback::iid, cb.putVoid());
    return cb;
}

// The common path for all connections made here. Both pins must belong to filters of this graph
// and the graph must be stopped; a null type leaves the choice to the pins.
HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in) return E_POINTER;
    PIN_DIRECTION dOut, dIn;
    if (!direction(out, &dOut) || !direction(in, &dIn)) return E_FAIL;
    if (dOut != PINDIR_OUTPUT || dIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    auto fOut = filterOf(out), fIn = filterOf(in);
    if (!fOut || !fIn || !contains(fOut.get()) || !contains(fIn.get())) return VFW_E_NOT_IN_GRAPH;
    {
        // The lock covers just the state check and is released before the pins negotiate.
        std::lock_guard lk(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    return out->Connect(in, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
}

HRESULT CFilterGraph::Reconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    auto peer = peerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION d;
    if (!direction(pin, &d)) return E_FAIL;
    // The caller may pass either end, so the pair is sorted by direction first. Both ends are then
    // disconnected, since each pin keeps its own connection state, and the type is negotiated
    // anew.
    IPin* out = d == PINDIR_OUTPUT ? pin : peer.get();
    IPin* in = d == PINDIR_OUTPUT ? peer.get() : pin;
    out->Disconnect();
    in->Disconnect();
    return ConnectDirect(out, in, nullptr);
}

// Tries one registered filter behind `out`: the site's callback may veto it, then it is created,
// added under its friendly name and `out` is connected to one of its inputs; `finish` completes
// the chain from its outputs. On any failure the filter leaves the graph again.
HRESULT CFilterGraph::tryCandidate(IMoniker* moniker, IPin* out, const AM_MEDIA_TYPE* type,
                                   const std::function<HRESULT(IBaseFilter*)>& finish) {
    auto cb = builderCallback();
    // E_ABORT rejects this candidate only; the search loops treat it like any other failure and go
    // on to the next one.
    if (cb && FAILED(cb->SelectedFilter(moniker))) return E_ABORT;
    ComPtr<IBaseFilter> filter;
    HRESULT h = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid());
    if (FAILED(h) || !filter) return FAILED(h) ? h : E_FAIL;
    // Asked before AddFilter, so a refusal leaves nothing to take out of the graph.
    if (cb && FAILED(cb->CreatedFilter(filter.get()))) return E_ABORT;
    std::string name = monikerProperty(moniker, "FriendlyName");
    // Must come before the connection attempts, because ConnectDirect refuses pins whose filter is
    // not in the graph.
    h = AddFilter(filter.get(), name.c_str());
    if (FAILED(h)) return h;

    bool connected = false;
    for (auto& in : unconnectedPins(filter.get(), PINDIR_INPUT)) {
        // The offered type is tried first, then a free negotiation, since an input may refuse that
        // exact type and still agree on another. The wildcard has no type and goes straight to the
        // second.
        if ((type && SUCCEEDED(ConnectDirect(out, in.get(), type))) ||
            SUCCEEDED(ConnectDirect(out, in.get(), nullptr))) {
            connected = true;
            break;
        }
    }
    h = connected ? finish(filter.get()) : VFW_E_CANNOT_CONNECT;
    if (FAILED(h)) RemoveFilter(filter.get());
    return h;
}

HRESULT CFilterGraph::connectThrough(IPin* out, IPin* in, int depth, const MediaTypeList* offeredBefore) {
    // The types are those the pin offered before any attempt: a refused attempt may leave a pin
    // offering its types in another order.
    std::optional<MediaTypeList> own;
    // When the caller passes no list, own holds it for the whole call, because the offered types
    // point into it.
    if (!offeredBefore) offeredBefore = &own.emplace(out);
    // Shared by all offered types: a class that matches several of them is created once, for the
    // first.
    std::set<CLSID> tried;
    for (auto& offered : offeredTypes(*offeredBefore)) {
        MapperQuery q;
        // The merit test keeps filters equal to the minimum, so the + 1 is what shuts out
        // MERIT_DO_NOT_USE. Filters registered through registerFilterModule have that merit and
        // are not picked here.
        q.minMerit = MERIT_DO_NOT_USE + 1;
        q.inputNeeded = true;
        q.inputTypes = {offered.key};
        q.outputNeeded = true;
        for (auto& candidate : filtermapper::matchingFilters(q)) {
            if (!tried.insert(candidate.clsid).second) continue;
            auto moniker = filtermapper::monikerFor(candidate);
            const HRESULT h = tryCandidate(moniker.get(), out, offered.type, [&](IBaseFilter* filter) -> HRESULT {
                // For each output the direct connection comes before a longer chain. Connect
                // starts at depth 1 and each level adds one filter, so at most kMaxConnectDepth
                // filters end up between the two pins.
                for (auto& next : unconnectedPins(filter, PINDIR_OUTPUT)) {
                    if (SUCCEEDED(ConnectDirect(next.get(), in, nullptr))) return S_OK;
                    if (depth < kMaxConnectDepth && SUCCEEDED(connectThrough(next.get(), in, depth + 1))) return S_OK;
                }
                return VFW_E_CANNOT_CONNECT;
            });
            if (SUCCEEDED(h)) return S_OK;
        }
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    PIN_DIRECTION dOut, dIn;
    if (!direction(out, &dOut) || !direction(in, &dIn)) return E_FAIL;
    if (dOut != PINDIR_OUTPUT || dIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (peerOf(out) || peerOf(in)) return VFW_E_ALREADY_CONNECTED;
    // Captured before the direct attempt, which may change the order the pin offers its types in.
    const MediaTypeList offered(out);
    HRESULT h = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(h)) return h;
    // These two errors do not depend on the filter in between, so a search would fail the same way
    // for every candidate.
    if (h == VFW_E_NOT_IN_GRAPH || h == VFW_E_NOT_STOPPED) return h;
    return connectThrough(out, in, 1, &offered);
}

// Rendering one output pin, in this order: a renderer already in the graph (directly, then
// through converters: a graph that holds its own video renderer keeps using it), a registered
// renderer, and finally a registered filter that accepts the stream, whose outputs are rendered
// in turn.
HRESULT CFilterGraph::renderThrough(IPin* out, int depth) {
    const MediaTypeList list(out);  // before any attempt, see connectThrough
    const auto offered = offeredTypes(list);
    auto self = filterOf(out);
    // Collected before any attempt, leaving out the pin's own filter so that it is not connected
    // to itself.
    std::vector<ComPtr<IPin>> existing;
    for (auto& e : filterList())
        if (e.filter != self && isRenderer(e.filter.get()))
            for (auto& in : unconnectedPins(e.filter.get(), PINDIR_INPUT)) existing.push_back(in);
    for (auto& in : existing)
        if (SUCCEEDED(ConnectDirect(out, in.get(), nullptr))) return S_OK;
    // All direct connections are tried before the first converter search, which is far more
    // costly. Inputs are checked again because they were listed before the attempts.
    if (depth < kMaxConnectDepth)
        for (auto& in : existing)
            if (!peerOf(in.get()) && SUCCEEDED(connectThrough(out, in.get(), depth + 1, &list))) return S_OK;

    // Also used by the second search below, so a filter that already failed as a renderer is not
    // created again as a converter.
    std::set<CLSID> tried;
    for (auto& o : offered) {
        MapperQuery q;
        q.minMerit = MERIT_DO_NOT_USE + 1;
        q.inputNeeded = true;
        q.inputTypes = {o.key};
        // Needs an input pin marked as rendered. Such a filter ends the chain, so the finish step
        // passed below has nothing left to do.
        q.render = true;
        for (auto& candidate : filtermapper::matchingFilters(q)) {
            if (!tried.insert(candidate.clsid).second) continue;
            auto moniker = filtermapper::monikerFor(candidate);
            if (SUCCEEDED(tryCandidate(moniker.get(), out, o.type, [](IBaseFilter*) { return S_OK; }))) return S_OK;
        }
    }
    // At the depth limit a renderer is still accepted, but no filter that would need further
    // rendering behind it.
    if (depth >= kMaxConnectDepth) return VFW_E_CANNOT_RENDER;
    for (auto& o : offered) {
        MapperQuery q;
        q.minMerit = MERIT_DO_NOT_USE + 1;
        q.inputNeeded = true;
        q.inputTypes = {o.key};
        q.outputNeeded = true;
        for (auto& candidate : filtermapper::matchingFilters(q)) {
            if (!tried.insert(candidate.clsid).second) continue;
            auto moniker = filtermapper::monikerFor(candidate);
            const HRESULT h = tryCandidate(moniker.get(), out, o.type, [&](IBaseFilter* filter) -> HRESULT {
                auto outs = unconnectedPins(filter, PINDIR_OUTPUT);
                // A filter without a free output would swallow the stream without rendering it, so
                // it does not count as success.
                if (outs.empty()) return VFW_E_CANNOT_RENDER;
                // Every free output must be rendered; one failure rejects this candidate.
                for (auto& next : outs)
                    if (FAILED(renderThrough(next.get(), depth + 1))) return VFW_E_CANNOT_RENDER;
                return S_OK;
            });
            if (SUCCEEDED(h)) return S_OK;
        }
    }
    return VFW_E_CANNOT_RENDER;
}

// Checks once what holds for the whole search, so a wrong pin or a running graph gets its own
// error instead of VFW_E_CANNOT_RENDER.
HRESULT CFilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    PIN_DIRECTION d;
    if (!direction(out, &d)) return E_FAIL;
    if (d != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (peerOf(out)) return VFW_E_ALREADY_CONNECTED;
    auto f = filterOf(out);
    if (!f || !contains(f.get())) return VFW_E_NOT_IN_GRAPH;
    {
        std::lock_guard lk(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    return renderThrough(out, 1);
}

HRESULT CFilterGraph::AddSourceFilter(const char* file, const char* filterName, IBaseFilter** filter) {
    if (!file || !filter) return E_POINTER;
    *filter = nullptr;
    FileSourceFactory factory;
    {
        std::lock_guard lk(factoryLock());
        // Copied under the lock and called outside it, so opening a file does not block
        // setFileSourceFactory.
        factory = factorySlot();
    }
    if (!factory) return VFW_E_UNKNOWN_FILE_TYPE;
    ComPtr<IBaseFilter> source;
    HRESULT h = factory(file, source.put());
    if (FAILED(h)) return h;
    if (!source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Without a name the file string itself becomes the filter's name in the graph.
    h = AddFilter(source.get(), filterName && *filterName ? filterName : file);
    if (FAILED(h)) return h;
    *filter = source.detach();
    return h;
}

HRESULT CFilterGraph::RenderFile(const char* file, const char*) {
    if (!file) return E_POINTER;
    ComPtr<IBaseFilter> source;
    HRESULT h = AddSourceFilter(file, nullptr, source.put());
    if (FAILED(h)) return h;
    int rendered = 0, failed = 0;
    for (auto& out : unconnectedPins(source.get(), PINDIR_OUTPUT)) {
        if (SUCCEEDED(Render(out.get())))
            ++rendered;
        else
            ++failed;
    }
    // Also reached when the source has no free outputs. With two outputs of which one renders, the
    // source stays and the result is VFW_S_PARTIAL_RENDER; with none rendered it is removed again.
    if (rendered == 0) {
        RemoveFilter(source.get());
        return VFW_E_CANNOT_RENDER;
    }
    return failed ? VFW_S_PARTIAL_RENDER : S_OK;
}
