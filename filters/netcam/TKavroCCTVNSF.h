// TKavroCCTVNSF: the network camera source filter "Kavro Network Camera". It makes an IP camera
// look like a local video capture device: one capture pin (TKavroCCTVNSF_Pin) delivering 24-bit
// pictures at a fixed rate, configured through IKavroCCTVNSF, with pan and tilt through
// IAMCameraControl and its property page named by ISpecifyPropertyPages.
#pragma once

#include "TKavroCCTVNSF_Pin.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/Source.h"

class TKavroCCTVNSF : public CSource, public IKavroCCTVNSF, public IAMCameraControl, public ISpecifyPropertyPages {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    explicit TKavroCCTVNSF(IUnknown* outer, HRESULT* result);
    ~TKavroCCTVNSF() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVNSF: the pin's, unchanged.
    HRESULT SetSettings(const TShortString* url, const TShortString* user, const TShortString* password,
                        int32_t maxBitrate, TShortString* errorText) override;
    HRESULT GetSettings(TShortString* url, TShortString* user, TShortString* password, int32_t* maxBitrate) override;
    HRESULT PtzMove(int32_t pan, int32_t tilt, int32_t zoom) override;

    // IAMCameraControl: pan and tilt only, -180..180.
    HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags) override;
    HRESULT Set(long property, long value, long flags) override;
    HRESULT Get(long property, long* value, long* flags) override;  // E_NOTIMPL

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    TKavroCCTVNSF_Pin* pin() { return pin_; }

private:
    TKavroCCTVNSF_Pin* pin_ = nullptr;  // owned by CSource
};
