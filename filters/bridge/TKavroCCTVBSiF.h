// TKavroCCTVBSiF: the bridge sink filter "Kavro KavroCCTVBSiF Filter" — the renderer of a shared
// multi-input card's graph, with one input pin (TKavroCCTVBSiF_Pin) carrying IKavroCCTVBSiP.
#pragma once

#include <memory>

#include "TKavroCCTVBSiF_Pin.h"
#include "platform/media/BaseFilter.h"

class TKavroCCTVBSiF : public CBaseFilter {
public:
    explicit TKavroCCTVBSiF(IUnknown* outer);
    ~TKavroCCTVBSiF() override;

    // Class factory entry: a new filter (reference count 0).
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    TKavroCCTVBSiF_Pin* pin() { return pin_.get(); }

private:
    std::unique_ptr<TKavroCCTVBSiF_Pin> pin_;
};
