// Exports of the module KavroCCTVNSF: its class factory, and its registration as a COM class
// and as a video capture device (so that the device enumerator lists "Kavro Network Camera").
#include "TKavroCCTVNSF.h"
#include "filters/netcam/page/TFPropertyPage.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/GraphInterfaces.h"

namespace {

constexpr const char* kPageName = "Ustawienia kamery IP";

// One entry per class: the filter and its property page. DllGetClassObject searches this table by
// class ID, so a class registered below also needs an entry here.
const CFactoryTemplate g_templates[] = {
    {kKavroCCTVNSFName, &CLSID_KavroCCTVNSF, &TKavroCCTVNSF::CreateInstance},
    {kPageName, &CLSID_KavroCCTVNSFPropertyPage, &TFPropertyPage::CreateInstance},
};
constexpr int g_templateCount = int(sizeof g_templates / sizeof g_templates[0]);

// A null subtype stands for any video subtype.
const REGPINTYPES g_pinTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGFILTERPINS2 g_pins[] = {{REG_PINFLAG_B_OUTPUT, 1, 1, g_pinTypes, 0, nullptr, &GUID_NULL}};
// Version 2 of the structure goes with the REGFILTERPINS2 array. This merit keeps automatic graph
// building from choosing the filter; it has to be added explicitly.
const REGFILTER2 g_filter = {2, MERIT_DO_NOT_USE, 1, g_pins};

}  // namespace

KAVRO_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return getClassObjectFromTemplates(g_templates, g_templateCount, clsid, riid, ppv);
}

KAVRO_MODULE_EXPORT HRESULT DllCanUnloadNow() { return canUnloadNow(); }

KAVRO_MODULE_EXPORT HRESULT DllRegisterServer() {
    // The address of a function in this module leads to the module's own file rather than the host
    // program's.
    const std::string path = modulePath(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return E_FAIL;
    if (const HRESULT hr = registerServer(CLSID_KavroCCTVNSF, kKavroCCTVNSFName, path); FAILED(hr)) return hr;
    if (const HRESULT hr = registerServer(CLSID_KavroCCTVNSFPropertyPage, kPageName, path); FAILED(hr)) return hr;
    // The capture category entry comes last, once both classes are registered; the first failure
    // ends the sequence with its code.
    ComPtr<IFilterMapper2> mapper;
    if (const HRESULT hr = createInstance(CLSID_FilterMapper2, mapper); FAILED(hr)) return hr;
    return mapper->RegisterFilter(CLSID_KavroCCTVNSF, kKavroCCTVNSFName, nullptr, &CLSID_VideoInputDeviceCategory,
                                  nullptr, &g_filter);
}

KAVRO_MODULE_EXPORT HRESULT DllUnregisterServer() {
    ComPtr<IFilterMapper2> mapper;
    // Without a filter mapper this step is skipped and both classes are still unregistered. The
    // returned result is that of the filter class alone.
    if (SUCCEEDED(createInstance(CLSID_FilterMapper2, mapper)))
        mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_KavroCCTVNSF);
    unregisterServer(CLSID_KavroCCTVNSFPropertyPage);
    return unregisterServer(CLSID_KavroCCTVNSF);
}
