/*
 * Builds the sink filter around its single input pin, which does the actual work.
 */
#include "TKavroCCTVBSiF.h"

TKavroCCTVBSiF::TKavroCCTVBSiF(IUnknown* outer) : CBaseFilter(kKavroCCTVBSiFName, outer, CLSID_KavroCCTVBSiF) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<TKavroCCTVBSiF_Pin>(this, &hr);
}

TKavroCCTVBSiF::~TKavroCCTVBSiF() {
    // Runs before pin_ is destroyed, so the pin still exists while the filter stops.
    if (!IsStopped()) CBaseFilter::Stop();
}

CUnknown* TKavroCCTVBSiF::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new TKavroCCTVBSiF(outer);  // owned by its reference count from the factory on
}

CBasePin* TKavroCCTVBSiF::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }
