/*
 * Gives capture code three services on one filter graph: picking a pin, finding an interface along
 * a stream and rendering a stream. FindPin filters pins through pinQualifies, and RenderStream
 * uses it for its starting pin before it lets the graph make the connections. FindInterface asks
 * the filter first, then its pins, and leaves the rest to searchAlong, which follows existing
 * connections. The graph is the only shared state; it must come from SetFiltergraph or
 * GetFiltergraph before RenderStream, which otherwise answers E_UNEXPECTED.
 */
#include "CaptureGraphBuilder.h"

#include <deque>
#include <set>

#include "platform/com/ComRuntime.h"
#include "GraphPins.h"

using namespace graphpins;

namespace {

// The constant exists so that its initialiser runs while the library's statics are set up, which
// makes the class creatable by id.
const bool registered = [] {
    registerBuiltinClass(CLSID_CaptureGraphBuilder2, "Capture Graph Builder 2", &CCaptureGraphBuilder2::createInstance);
    return true;
}();

// Major type of a pin: of its connection when connected, else of the first type it offers.
GUID majorTypeOf(IPin* pin) {
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        // The major type is copied out before the media type is freed. A connection that reports
        // GUID_NULL falls through to the offered types.
        const GUID major = mt.majortype;
        freeMediaType(mt);
        if (major != GUID_NULL) return major;
    }
    auto types = mediaTypesOf(pin);
    return types.empty() ? GUID_NULL : types.front().first;
}

// A null pointer and GUID_NULL both mean "any" for category and type, so a call with neither
// accepts every pin, subject only to the unconnected test.
bool pinQualifies(IPin* pin, const GUID* category, const GUID* type, bool unconnected) {
    if (unconnected && peerOf(pin)) return false;
    if (category && *category != GUID_NULL && pinCategory(pin) != *category) return false;
    if (type && *type != GUID_NULL && majorTypeOf(pin) != *type) return false;
    return true;
}

// A null object counts as one that lacks the interface, so the walk needs no separate check.
HRESULT queryOn(IUnknown* object, REFIID riid, void** ppv) {
    if (!object) return E_NOINTERFACE;
    return object->QueryInterface(riid, ppv);
}

// Breadth-first walk from `start` along connections in one direction, asking every pin met and
// every filter reached for the interface.
HRESULT searchAlong(IBaseFilter* start, const std::vector<ComPtr<IPin>>& firstPins, PIN_DIRECTION dir, REFIID riid,
                    void** ppv) {
    // The start filter counts as seen, so connections that lead back to it do not expand it again.
    // The set holds bare addresses; `keep` stops a visited filter from being freed and its address
    // reused by another one.
    std::set<IBaseFilter*> seen{start};
    std::deque<ComPtr<IPin>> pending(firstPins.begin(), firstPins.end());
    std::vector<ComPtr<IBaseFilter>> keep;  // holds the filters in `seen` alive during the walk
    while (!pending.empty()) {
        ComPtr<IPin> pin = pending.front();
        pending.pop_front();
        auto peer = peerOf(pin.get());
        if (!peer) continue;
        // The first pins themselves are not asked here, only what lies beyond them. For a source
        // feeding a filter B with two outputs to C and D, the order is B's input, B, both outputs
        // of B, then C's input and C, then D's input and D.
        if (SUCCEEDED(queryOn(peer.get(), riid, ppv))) return S_OK;
        auto next = filterOf(peer.get());
        // The peer pin was asked before this test, so a filter reached through two inputs has both
        // pins asked but its onward pins queued once.
        if (!next || !seen.insert(next.get()).second) continue;
        keep.push_back(next);
        if (SUCCEEDED(queryOn(next.get(), riid, ppv))) return S_OK;
        for (auto& p : pinsOf(next.get(), dir)) {
            if (SUCCEEDED(queryOn(p.get(), riid, ppv))) return S_OK;
            pending.push_back(p);
        }
    }
    return E_NOINTERFACE;
}

}  // namespace

CUnknown* CCaptureGraphBuilder2::createInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CCaptureGraphBuilder2(outer);
}

HRESULT CCaptureGraphBuilder2::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ICaptureGraphBuilder2) return getInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// Returns a counted copy, so the caller can use the graph after the lock is released.
ComPtr<IGraphBuilder> CCaptureGraphBuilder2::graph() {
    std::lock_guard lk(lock_);
    return graph_;
}

HRESULT CCaptureGraphBuilder2::SetFiltergraph(IGraphBuilder* graph) {
    if (!graph) return E_POINTER;
    std::lock_guard lk(lock_);
    // The graph can be set once only; one that GetFiltergraph created counts as set too.
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    return S_OK;
}

HRESULT CCaptureGraphBuilder2::GetFiltergraph(IGraphBuilder** graph) {
    if (!graph) return E_POINTER;
    *graph = nullptr;
    std::lock_guard lk(lock_);
    if (!graph_) {
        // Creating under the lock makes two simultaneous first callers receive the same graph. The
        // leading :: is needed because the plain name would find this class's own static
        // createInstance.
        const HRESULT h = ::createInstance(CLSID_FilterGraph, graph_);
        if (FAILED(h)) return h;
    }
    *graph = graph_.get();
    (*graph)->AddRef();
    return S_OK;
}

HRESULT CCaptureGraphBuilder2::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                             void** ppv) {
    if (!filter || !ppv) return E_POINTER;
    *ppv = nullptr;
    const bool upOnly = category && *category == LOOK_UPSTREAM_ONLY;
    const bool downOnly = category && *category == LOOK_DOWNSTREAM_ONLY;
    // A null category and GUID_NULL both mean no restriction: the filter's own pins are asked,
    // then both directions are searched.
    const bool byPinCategory = category && !upOnly && !downOnly && *category != GUID_NULL;

    // The filter itself is asked in every mode, even when only one direction was requested.
    if (SUCCEEDED(queryOn(filter, riid, ppv))) return S_OK;

    if (byPinCategory) {
        // The pins of that category (and type), then everything downstream of them.
        std::vector<ComPtr<IPin>> pins;
        for (auto& p : pinsOf(filter))
            if (pinQualifies(p.get(), category, type, false)) {
                if (SUCCEEDED(queryOn(p.get(), riid, ppv))) return S_OK;
                PIN_DIRECTION d;
                // A matching input pin is asked but not followed, since this mode searches
                // downstream only.
                if (direction(p.get(), &d) && d == PINDIR_OUTPUT) pins.push_back(p);
            }
        return searchAlong(filter, pins, PINDIR_OUTPUT, riid, ppv);
    }

    // Here the type narrows only which of the filter's own pins are asked; the walks below start
    // from all its pins of their direction.
    if (!upOnly && !downOnly)
        for (auto& p : pinsOf(filter))
            if (pinQualifies(p.get(), nullptr, type, false) && SUCCEEDED(queryOn(p.get(), riid, ppv))) return S_OK;
    // Downstream goes first, so it wins when both sides offer the interface.
    if (!upOnly && SUCCEEDED(searchAlong(filter, pinsOf(filter, PINDIR_OUTPUT), PINDIR_OUTPUT, riid, ppv))) return S_OK;
    if (!downOnly && SUCCEEDED(searchAlong(filter, pinsOf(filter, PINDIR_INPUT), PINDIR_INPUT, riid, ppv))) return S_OK;
    return E_NOINTERFACE;
}

HRESULT CCaptureGraphBuilder2::FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                                       bool unconnected, int index, IPin** pin) {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    ComPtr<IPin> asPin;
    if (SUCCEEDED(source->QueryInterface(IPin::iid, asPin.putVoid())) && asPin) {
        PIN_DIRECTION d;
        // A source that is itself a pin acts as a list of one, so any index but 0 fails.
        if (index == 0 && direction(asPin.get(), &d) && d == dir &&
            pinQualifies(asPin.get(), category, type, unconnected)) {
            *pin = asPin.detach();
            return S_OK;
        }
        return E_FAIL;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(source->QueryInterface(IBaseFilter::iid, filter.putVoid())) || !filter) return E_NOINTERFACE;
    int n = 0;
    for (auto& p : pinsOf(filter.get(), dir)) {
        if (!pinQualifies(p.get(), category, type, unconnected)) continue;
        // The index counts qualifying pins only. With outputs preview, capture, capture and the
        // capture category, index 1 skips the first, counts the second as 0 and returns the third.
        if (n++ == index) {
            *pin = p.get();
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CCaptureGraphBuilder2::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                            IBaseFilter* intermediate, IBaseFilter* sink) {
    if (!source) return E_POINTER;
    auto g = graph();
    if (!g) return E_UNEXPECTED;
    ComPtr<IPin> out;
    HRESULT h = FindPin(source, PINDIR_OUTPUT, category, type, true, 0, out.put());
    // Every failure to find a free output becomes E_FAIL, including a source that is neither pin
    // nor filter.
    if (FAILED(h)) return E_FAIL;

    // Offers the stream to each free input in turn and returns the last error if all refuse, or
    // VFW_E_CANNOT_CONNECT if none is free. Skipping connected inputs lets a second stream enter
    // the same filter through its next input.
    auto connectInto = [&](IPin* from, IBaseFilter* to) -> HRESULT {
        HRESULT last = VFW_E_CANNOT_CONNECT;
        for (auto& in : pinsOf(to, PINDIR_INPUT)) {
            if (peerOf(in.get())) continue;
            last = g->Connect(from, in.get());
            if (SUCCEEDED(last)) return last;
        }
        return last;
    };

    if (intermediate) {
        h = connectInto(out.get(), intermediate);
        if (FAILED(h)) return h;
        // Cleared so that the test after the loop tells whether the intermediate has a free
        // output, not whether the source had one.
        out.reset();
        for (auto& p : pinsOf(intermediate, PINDIR_OUTPUT))
            if (!peerOf(p.get())) {
                out = p;
                break;
            }
        if (!out) return sink ? E_FAIL : S_OK;  // the intermediate was the end of the stream
    }
    if (sink) return connectInto(out.get(), sink);
    // Without a sink the graph itself chooses how the stream ends.
    return g->Render(out.get());
}

HRESULT CCaptureGraphBuilder2::SetOutputFileName(const GUID*, const char*, IBaseFilter**, IUnknown**) {
    return E_NOTIMPL;
}
HRESULT CCaptureGraphBuilder2::ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*,
                                             uint16_t, uint16_t) {
    return E_NOTIMPL;
}
HRESULT CCaptureGraphBuilder2::AllocCapFile(const char*, uint64_t) { return E_NOTIMPL; }
HRESULT CCaptureGraphBuilder2::CopyCaptureFile(const char*, const char*, int, IUnknown*) { return E_NOTIMPL; }
