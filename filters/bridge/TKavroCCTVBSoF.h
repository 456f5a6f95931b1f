// TKavroCCTVBSoF: the bridge source filter "Kavro KavroCCTVBSoF Filter" — one channel of a shared
// multi-input card in a camera's graph, looking like a capture device: one pin
// (TKavroCCTVBSoF_Pin), IKavroCCTVBSoF for the program and IAMAnalogVideoDecoder whose
// put_TVFormat reaches the card.
#pragma once

#include "TKavroCCTVBSoF_Pin.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/Source.h"

class TKavroCCTVBSoF : public CSource, public IKavroCCTVBSoF, public IAMAnalogVideoDecoder {
public:
    explicit TKavroCCTVBSoF(IUnknown* outer);
    ~TKavroCCTVBSoF() override;

    // Class factory entry: a new filter (reference count 0).
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVBSoF
    HRESULT SetBridge(IKavroCCTVBridge* bridge, IPin* devicePin, int32_t channel) override;
    // The card's settings dialog "Ustawienia karty DVR" (TfProperty.h); always S_OK (nothing is
    // shown without a bridge or a Qt application).
    HRESULT ShowSettings(OAHWND parentWnd) override;

    // IAMAnalogVideoDecoder: put_TVFormat goes to the card; the rest is E_NOTIMPL.
    HRESULT get_AvailableTVFormats(long* standards) override;
    HRESULT put_TVFormat(long standard) override;
    HRESULT get_TVFormat(long* standard) override;
    HRESULT get_HorizontalLocked(long* locked) override;
    HRESULT put_VCRHorizontalLocking(long locking) override;
    HRESULT get_VCRHorizontalLocking(long* locking) override;
    HRESULT get_NumberOfLines(long* lines) override;
    HRESULT put_OutputEnable(long enable) override;
    HRESULT get_OutputEnable(long* enable) override;

    TKavroCCTVBSoF_Pin* pin() { return pin_; }

private:
    TKavroCCTVBSoF_Pin* pin_;  // owned by CSource
};
