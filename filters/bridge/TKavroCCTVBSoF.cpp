/*
 * Presents one bridge channel as a source filter and forwards card-level requests to the shared
 * device. SetBridge hands the bridge to the pin, which keeps it; ShowSettings and put_TVFormat
 * fetch it from there and ask it for the device on each call. Without a bridge, ShowSettings
 * quietly succeeds while put_TVFormat fails.
 */
#include "TKavroCCTVBSoF.h"

#include <memory>

#include "TfProperty.h"

TKavroCCTVBSoF::TKavroCCTVBSoF(IUnknown* outer) : CSource(kKavroCCTVBSoFName, outer, CLSID_KavroCCTVBSoF) {
    HRESULT hr = S_OK;
    // AddPin takes over ownership; pin_ is a plain pointer for direct access and must not be
    // deleted here.
    pin_ = AddPin(std::make_unique<TKavroCCTVBSoF_Pin>(&hr, this));
}

TKavroCCTVBSoF::~TKavroCCTVBSoF() {
    // The streaming thread calls into the pin; it must be gone before the pin's members are.
    if (!IsStopped()) CBaseFilter::Stop();
}

CUnknown* TKavroCCTVBSoF::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new TKavroCCTVBSoF(outer);  // owned by its reference count from the factory on
}

HRESULT TKavroCCTVBSoF::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The casts pick the matching base subobject, since each interface has its own method table
    // within the object.
    if (riid == IID_IKavroCCTVBSoF) return getInterface(static_cast<IKavroCCTVBSoF*>(this), ppv);
    if (riid == IID_IAMAnalogVideoDecoder) return getInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TKavroCCTVBSoF::SetBridge(IKavroCCTVBridge* bridge, IPin* devicePin, int32_t channel) {
    return pin_->SetBridge(bridge, devicePin, channel);
}

HRESULT TKavroCCTVBSoF::ShowSettings(OAHWND) {
    IKavroCCTVBridge* bridge = pin_->Bridge();
    if (!bridge) return S_OK;
    TShortString name;
    ComPtr<IBaseFilter> device;
    if (FAILED(bridge->GetDeviceName(&name)) || FAILED(bridge->GetDevice(device.put()))) return S_OK;
    // The second argument is true only if there is a device and it offers ISpecifyPropertyPages.
    showDvrCardSettings(shortStringText(name), device && device.as<ISpecifyPropertyPages>());
    return S_OK;
}

HRESULT TKavroCCTVBSoF::put_TVFormat(long standard) {
    IKavroCCTVBridge* bridge = pin_->Bridge();
    if (!bridge) return E_FAIL;
    ComPtr<IBaseFilter> device;
    if (HRESULT hr = bridge->GetDevice(device.put()); FAILED(hr)) return hr;
    // GetDevice can report success and still leave the pointer empty, so this is checked apart
    // from its result.
    if (!device) return E_POINTER;
    ComPtr<IAMAnalogVideoDecoder> decoder;
    if (HRESULT hr = device->QueryInterface(IID_IAMAnalogVideoDecoder, decoder.putVoid()); FAILED(hr)) return hr;
    return decoder->put_TVFormat(standard);
}

// This and the methods below leave their output parameters unwritten, so callers must look at the
// result first.
HRESULT TKavroCCTVBSoF::get_AvailableTVFormats(long*) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::get_TVFormat(long*) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::get_HorizontalLocked(long*) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::put_VCRHorizontalLocking(long) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::get_VCRHorizontalLocking(long*) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::get_NumberOfLines(long*) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::put_OutputEnable(long) { return E_NOTIMPL; }
HRESULT TKavroCCTVBSoF::get_OutputEnable(long*) { return E_NOTIMPL; }
