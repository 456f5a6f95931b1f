// The system device enumerator (CLSID_SystemDeviceEnum): the monikers of one category, made
// fresh at every call.
//
// For a category: first the devices that the providers of that category list now (V4L2, ALSA,
// the test devices), then the filters the mapper knows in that category (built-ins, then the
// registry's). For CLSID_ActiveMovieCategories: one moniker per known category, whose "CLSID" is
// the category and "FriendlyName" its description. An empty category gives S_FALSE and no
// enumerator, as the platform does.
#pragma once

#include "GraphInterfaces.h"

class CSystemDeviceEnum : public ICreateDevEnum, public CUnknown {
public:
    static CUnknown* createInstance(IUnknown* outer, HRESULT* result);
    explicit CSystemDeviceEnum(IUnknown* outer) : CUnknown(outer) {}

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) override;
};
