/*
 * Walks a pin's media types by asking the pin for one position at a time, without storing the
 * types. The type version remembered at creation or Reset is compared before Next, Skip and Clone
 * do any work, because a position loses its meaning once the list changes.
 */
#include "EnumMediaTypes.h"

#include "BasePin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* copyFrom) : pin_(pin) {
    pin_->AddRef();
    if (copyFrom) {
        // A clone continues at the same position and keeps the old version, so it goes out of sync
        // together with its source.
        position_ = copyFrom->position_;
        version_ = copyFrom->version_;
    } else {
        version_ = pin_->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT CEnumMediaTypes::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IEnumMediaTypes) return getInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types) return E_POINTER;
    if (fetched)
        *fetched = 0;
    else if (count > 1)
        return E_INVALIDARG;
    if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
        CMediaType mt;
        if (pin_->GetMediaType(position_, &mt) != S_OK) break;
        // Advances only after a successful read, so calls at the end of the list stay there.
        ++position_;
        types[got] = createMediaType(&mt);
        if (!types[got]) break;
        ++got;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
    if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    while (count--) {
        CMediaType mt;
        if (pin_->GetMediaType(position_, &mt) != S_OK) return S_FALSE;
        ++position_;
    }
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    position_ = 0;
    version_ = pin_->GetMediaTypeVersion();
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* copy = new CEnumMediaTypes(pin_, this);
    return copy->nonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
}
