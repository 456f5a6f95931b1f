/*
 * Negotiates, holds and ends the link between this pin and a peer. Connect picks candidate media
 * types through AgreeMediaType and TryMediaTypes, and hands each to AttemptConnection, which
 * checks it here and then calls the peer's ReceiveConnection. A link exists on this side while
 * connected_ is set, with mt_ holding the agreed type; failed attempts clear both. The virtual
 * hooks let derived pins veto a step or set up and undo resources around it.
 */
#include "BasePin.h"

#include <algorithm>
#include <cstring>

#include "BaseFilter.h"
#include "EnumMediaTypes.h"

namespace {

// A refusal of a type as opposed to a failure worth reporting to the caller of Connect.
bool isPlainRefusal(HRESULT hr) {
    // A plain refusal means "try the next type", so a bare E_FAIL from a hook is not reported.
    // E_OUTOFMEMORY, for example, is not in the list and is remembered as the reason.
    return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
           hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

// Turns S_FALSE from CheckMediaType into a failure code. Left as it is, AttemptConnection would
// return a success code and its callers would take the type as connected. Specific errors pass
// through unchanged.
HRESULT asRefusal(HRESULT hr) {
    return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

}  // namespace

CBasePin::CBasePin(const char*, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result, const char* name,
                   PIN_DIRECTION dir)
    : filter_(filter), lock_(lock), name_(name ? name : ""), dir_(dir) {
    (void)result;  // construction cannot fail; the parameter keeps the platform's signature
}

CBasePin::~CBasePin() = default;

// A reference to the pin keeps the whole filter alive, since the pin has no count of its own.
ULONG CBasePin::AddRef() { return filter_->AddRef(); }
ULONG CBasePin::Release() { return filter_->Release(); }
ULONG CBasePin::nonDelegatingAddRef() { return filter_->AddRef(); }
ULONG CBasePin::nonDelegatingRelease() { return filter_->Release(); }

HRESULT CBasePin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The pin inherits IUnknown along several paths. IUnknown is answered through the IPin base
    // each time, so that comparing IUnknown pointers identifies the object.
    if (riid == IID_IUnknown || riid == IID_IPin) return getInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return getInterface(static_cast<IQualityControl*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

bool CBasePin::IsStopped() const { return filter_->IsStopped(); }

HRESULT CBasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* type) {
    if (!receive) return E_POINTER;
    std::lock_guard guard(*lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !CanReconnectWhenActive()) return VFW_E_NOT_STOPPED;
    // Asked once up front, so that a pin that cannot connect now (e.g. an output whose input is
    // unconnected and so has no types) reports why instead of "no acceptable types".
    const HRESULT canConnect = CheckConnect(receive);
    // Undoes the probe even when it succeeded, because AttemptConnection calls CheckConnect again
    // for each candidate. The probe's result is already saved, so BreakConnect cannot hide it.
    BreakConnect();
    if (FAILED(canConnect)) return canConnect;
    if (type) {
        const CMediaType partial(*type);
        return AgreeMediaType(receive, &partial);
    }
    return AgreeMediaType(receive, nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receive, const CMediaType* partial) {
    if (partial && !partial->IsPartiallySpecified()) return AttemptConnection(receive, partial);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    // Side 0 asks the receiver for its types, side 1 this pin. A side that cannot enumerate is
    // skipped rather than ending the search.
    for (int side = 0; side < 2; ++side) {
        ComPtr<IEnumMediaTypes> types;
        const HRESULT got = side == 0 ? receive->EnumMediaTypes(types.put()) : EnumMediaTypes(types.put());
        if (FAILED(got) || !types) continue;
        const HRESULT hr = TryMediaTypes(receive, partial, types.get());
        if (SUCCEEDED(hr)) return S_OK;
        // The initial value doubles as "nothing recorded yet". This works because isPlainRefusal
        // covers that code, so it is never stored as a real reason. If side 0 ends in
        // E_OUTOFMEMORY and side 1 in another error, E_OUTOFMEMORY is returned.
        if (!isPlainRefusal(hr) && failure == VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive, const CMediaType* partial, IEnumMediaTypes* types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        // Anything but S_OK ends the loop, an error as well as the end of the list; failures
        // recorded so far are still returned.
        if (types->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) break;
        const CMediaType candidate(*next);
        // Freed right after copying, so the continue and return paths below have nothing to
        // release.
        deleteMediaType(next);
        if (partial && !candidate.MatchesPartial(partial)) continue;
        const HRESULT hr = AttemptConnection(receive, &candidate);
        if (SUCCEEDED(hr)) return S_OK;
        if (!isPlainRefusal(hr) && failure == VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receive, const CMediaType* type) {
    HRESULT hr = CheckConnect(receive);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    if (hr == S_OK) {
        // Set before the hooks run, so SetMediaType and CompleteConnect overrides can already
        // reach the peer through GetConnected.
        connected_ = receive;
        hr = SetMediaType(type);
        if (SUCCEEDED(hr)) {
            hr = receive->ReceiveConnection(this, type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(receive);
                if (SUCCEEDED(hr)) return S_OK;
                // Needed only here: the peer has accepted and holds its side of the link. When
                // ReceiveConnection itself fails, the peer is expected to have undone its own
                // side.
                receive->Disconnect();
            }
        }
        // The peer is cleared before BreakConnect runs, the reverse of DisconnectInternal. A
        // BreakConnect override therefore cannot count on GetConnected being non-null.
        connected_.reset();
        mt_.InitMediaType();
    } else {
        hr = asRefusal(hr);
    }
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection, with the same steps and undo order but no call back to
// the connector. It runs while the connector is still inside its own attempt, so the connector's
// CompleteConnect has yet to run.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    std::lock_guard guard(*lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !CanReconnectWhenActive()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*type);
    hr = CheckMediaType(&mt);
    if (hr == S_OK) {
        connected_ = connector;
        hr = SetMediaType(&mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(connector);
            if (SUCCEEDED(hr)) return S_OK;
        }
        connected_.reset();
        mt_.InitMediaType();
    } else {
        hr = asRefusal(hr);
    }
    BreakConnect();
    return hr;
}

HRESULT CBasePin::Disconnect() {
    std::lock_guard guard(*lock_);
    // CanReconnectWhenActive is not consulted here: an active filter refuses to disconnect.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Ends this side only; the peer has to be disconnected separately. If BreakConnect fails,
// connected_ and mt_ stay as they were and the pin still counts as connected.
HRESULT CBasePin::DisconnectInternal() {
    if (!connected_) return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    connected_.reset();
    mt_.InitMediaType();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard guard(*lock_);
    *pin = connected_.get();
    // The caller's pointer has been set to null by now; on success the caller owns one reference.
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard guard(*lock_);
    if (!connected_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return copyMediaType(type, &mt_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    // The caller receives a counted filter pointer and must release it.
    filter_->AddRef();
    info->dir = dir_;
    // Longer names are cut to leave room for the terminator, whereas QueryId returns the full
    // name.
    const size_t n = std::min(name_.size(), size_t(MAX_PIN_NAME - 1));
    std::memcpy(info->achName, name_.data(), n);
    info->achName[n] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT CBasePin::QueryId(std::string* id) {
    if (!id) return E_POINTER;
    *id = name_;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    const CMediaType mt(*type);
    // Every kind of rejection becomes S_FALSE, which is a success code, so callers must compare
    // with S_OK.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    auto* e = new CEnumMediaTypes(this);
    return e->nonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(types));
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* sink) {
    std::lock_guard guard(*lock_);
    qualitySink_ = sink;
    return S_OK;
}

// The end of the list is also a success code: position 0 gives VFW_S_NO_MORE_ITEMS, and a
// SUCCEEDED test would mistake it for a type.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) { return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    // CurrentMediaType and ConnectionMediaType read mt_, so an override should call this base
    // version.
    mt_ = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION other;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr)) return hr;
    // Two outputs or two inputs give VFW_E_INVALID_DIRECTION, which is not a plain refusal and so
    // reaches the caller of Connect.
    return other == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
