#include "TKavroCCTVNSF.h"

#include <memory>

CUnknown* TKavroCCTVNSF::CreateInstance(IUnknown* outer, HRESULT* result) {
    *result = S_OK;
    auto filter = std::make_unique<TKavroCCTVNSF>(outer, result);
    if (FAILED(*result)) return nullptr;
    return filter.release();  // owned by its reference count from the factory on
}

TKavroCCTVNSF::TKavroCCTVNSF(IUnknown* outer, HRESULT* result) : CSource(kKavroCCTVNSFName, outer, CLSID_KavroCCTVNSF) {
    pin_ = AddPin(std::make_unique<TKavroCCTVNSF_Pin>(result, this));
}

TKavroCCTVNSF::~TKavroCCTVNSF() {
    // The streaming thread calls into the pin; it must be gone before the pin's members are.
    if (!IsStopped()) CBaseFilter::Stop();
}

HRESULT TKavroCCTVNSF::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKavroCCTVNSF) return getInterface(static_cast<IKavroCCTVNSF*>(this), ppv);
    if (riid == IID_IAMCameraControl) return getInterface(static_cast<IAMCameraControl*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return getInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TKavroCCTVNSF::SetSettings(const TShortString* url, const TShortString* user, const TShortString* password,
                                   int32_t maxBitrate, TShortString* errorText) {
    return pin_->SetSettings(url, user, password, maxBitrate, errorText);
}

HRESULT TKavroCCTVNSF::GetSettings(TShortString* url, TShortString* user, TShortString* password, int32_t* maxBitrate) {
    return pin_->GetSettings(url, user, password, maxBitrate);
}

HRESULT TKavroCCTVNSF::PtzMove(int32_t pan, int32_t tilt, int32_t zoom) { return pin_->PtzMove(pan, tilt, zoom); }

HRESULT TKavroCCTVNSF::GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags) {
    if (property != CameraControl_Pan && property != CameraControl_Tilt) return E_NOTIMPL;
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    *min = -180;
    *max = 180;
    *step = 1;
    *defaultValue = 0;
    *capsFlags = CameraControl_Flags_Auto | CameraControl_Flags_Manual;
    return S_OK;
}

HRESULT TKavroCCTVNSF::Set(long property, long value, long) {
    if (property == CameraControl_Pan) return PtzMove(int32_t(value), 0, 0);
    if (property == CameraControl_Tilt) return PtzMove(0, int32_t(value), 0);
    return E_NOTIMPL;
}

HRESULT TKavroCCTVNSF::Get(long, long*, long*) { return E_NOTIMPL; }

HRESULT TKavroCCTVNSF::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_KavroCCTVNSFPropertyPage;
    return S_OK;
}
