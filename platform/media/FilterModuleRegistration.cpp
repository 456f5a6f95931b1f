/*
 * Registers a module in two steps, COM class first and mapper entry second, and removes them in
 * the reverse order. Each step runs only if the one before it succeeded, or, on removal, found
 * nothing to remove.
 */
#include "FilterModuleRegistration.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "MediaTypes.h"

HRESULT registerFilterModule(REFCLSID clsid, const char* name, const REGFILTERPINS2* pins, uint32_t pinCount,
                             const std::string& modulePath) {
    if (modulePath.empty()) return E_FAIL;
    HRESULT hr = registerServer(clsid, name, modulePath, "Both");
    if (FAILED(hr)) return hr;
    ComPtr<IFilterMapper2> mapper;
    hr = createInstance(CLSID_FilterMapper2, mapper);
    if (FAILED(hr)) return hr;
    // The leading 2 is the structure version, the only one RegisterFilter accepts.
    const REGFILTER2 filter{2, MERIT_DO_NOT_USE, pinCount, pins};
    hr = mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT unregisterFilterModule(REFCLSID clsid) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = createInstance(CLSID_FilterMapper2, mapper);
    if (FAILED(hr)) return hr;
    hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid);
    if (FAILED(hr) && hr != HRESULT_FILE_NOT_FOUND) return hr;
    hr = unregisterServer(clsid);
    return FAILED(hr) && hr != HRESULT_FILE_NOT_FOUND ? hr : S_OK;
}
