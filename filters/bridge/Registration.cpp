/*
 * Registers and removes a bridge filter in two places, the COM class entry and the filter mapper's
 * category. Registration writes the class first; removal takes the mapper entry away first and the
 * class last.
 */
#include "Registration.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/GraphInterfaces.h"

HRESULT registerBridgeFilter(REFCLSID clsid, const char* name, bool outputPin, const std::string& modulePath) {
    if (modulePath.empty()) return E_FAIL;
    HRESULT hr = registerServer(clsid, name, modulePath, "Both");
    if (FAILED(hr)) return hr;
    ComPtr<IFilterMapper2> mapper;
    hr = createInstance(CLSID_FilterMapper2, mapper);
    if (FAILED(hr)) return hr;
    const REGPINTYPES types[] = {{&MEDIATYPE_Video, &GUID_NULL}};
    const REGFILTERPINS2 pins[] = {
        {outputPin ? DWORD(REG_PINFLAG_B_OUTPUT) : DWORD(REG_PINFLAG_B_RENDERER), 1, 1, types, 0, nullptr, nullptr}};
    // Version 2 of REGFILTER2 tells the mapper that the pins are described by REGFILTERPINS2
    // records.
    const REGFILTER2 filter{2, MERIT_DO_NOT_USE, 1, pins};
    hr = mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT unregisterBridgeFilter(REFCLSID clsid) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = createInstance(CLSID_FilterMapper2, mapper);
    if (FAILED(hr)) return hr;
    hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid);
    // A missing mapper entry must not end the removal here, or the class entry below would stay
    // registered.
    if (FAILED(hr) && hr != HRESULT_FILE_NOT_FOUND) return hr;
    hr = unregisterServer(clsid);
    return FAILED(hr) && hr != HRESULT_FILE_NOT_FOUND ? hr : S_OK;
}
