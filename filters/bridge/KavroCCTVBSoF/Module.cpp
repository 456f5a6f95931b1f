// Module exports of KavroCCTVBSoF: the class factory of the bridge source and its registration as a
// COM class and as a filter of the legacy filter category that automatic graph building never
// picks (MERIT_DO_NOT_USE).
#include "filters/bridge/TKavroCCTVBSoF.h"
#include "platform/com/ClassFactory.h"
#include "platform/media/FilterModuleRegistration.h"

namespace {

const CFactoryTemplate g_templates[] = {
    {kKavroCCTVBSoFName, &CLSID_KavroCCTVBSoF, &TKavroCCTVBSoF::CreateInstance},
};
constexpr int g_templateCount = int(sizeof g_templates / sizeof g_templates[0]);

// One video pin, any subtype: the source's output.
const REGPINTYPES g_pinTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGFILTERPINS2 g_pins[] = {{REG_PINFLAG_B_OUTPUT, 1, 1, g_pinTypes, 0, nullptr, nullptr}};

}  // namespace

KAVRO_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return getClassObjectFromTemplates(g_templates, g_templateCount, clsid, riid, ppv);
}

KAVRO_MODULE_EXPORT HRESULT DllCanUnloadNow() { return canUnloadNow(); }

KAVRO_MODULE_EXPORT HRESULT DllRegisterServer() {
    return registerFilterModule(CLSID_KavroCCTVBSoF, kKavroCCTVBSoFName, g_pins, 1,
                                modulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KAVRO_MODULE_EXPORT HRESULT DllUnregisterServer() { return unregisterFilterModule(CLSID_KavroCCTVBSoF); }
