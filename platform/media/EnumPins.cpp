/*
 * Hands out a filter's pins from a list of counted references taken at creation or Reset. The
 * filter's pin version is stored with the list, and Next, Skip and Clone refuse to work once it
 * differs.
 */
#include "EnumPins.h"

#include "BaseFilter.h"
#include "BasePin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, const CEnumPins* copyFrom) : filter_(filter) {
    filter_->AddRef();
    if (copyFrom) {
        // A clone shares the state of the list rather than rereading the filter, so both continue
        // with the same pins in the same order.
        pins_ = copyFrom->pins_;
        position_ = copyFrom->position_;
        version_ = copyFrom->version_;
    } else {
        refresh();
    }
}

CEnumPins::~CEnumPins() { filter_->Release(); }

HRESULT CEnumPins::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IEnumPins) return getInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

void CEnumPins::refresh() {
    // The lock is held throughout so that version, count and pins describe the same moment.
    std::lock_guard guard(filter_->filterLock());
    version_ = filter_->GetPinVersion();
    pins_.clear();
    const int n = filter_->GetPinCount();
    for (int i = 0; i < n; ++i)
        if (CBasePin* pin = filter_->GetPin(i)) pins_.emplace_back(static_cast<IPin*>(pin));
    position_ = 0;
}

bool CEnumPins::outOfSync() const { return version_ != filter_->GetPinVersion(); }

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (!pins) return E_POINTER;
    if (fetched)
        *fetched = 0;
    else if (count > 1)
        return E_INVALIDARG;
    if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count && position_ < pins_.size()) {
        pins[got] = pins_[position_].get();
        // The caller receives a reference of its own and must release it.
        pins[got]->AddRef();
        ++got;
        ++position_;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
    if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // Skipping past the end stops at the end: with 3 pins at position 1, Skip(5) moves to 3 and
    // gives S_FALSE, while Skip(2) also reaches 3 but gives S_OK.
    if (position_ + count > pins_.size()) {
        position_ = pins_.size();
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT CEnumPins::Reset() {
    refresh();
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** out) {
    if (!out) return E_POINTER;
    if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* copy = new CEnumPins(filter_, this);
    return copy->nonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(out));
}
