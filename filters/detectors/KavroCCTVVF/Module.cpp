// Module exports of KavroCCTVVF: the class factory of the video motion detector and its
// registration as a COM class and as a filter of the legacy filter category that automatic
// graph building never picks (MERIT_DO_NOT_USE).
#include "Main.h"
#include "filters/detectors/Registration.h"
#include "platform/com/ClassFactory.h"

namespace {

const CFactoryTemplate g_templates[] = {
    {kKavroCCTVVFName, &CLSID_KavroCCTVVF, &TKavroCCTVVFFilter::CreateInstance},
};
constexpr int g_templateCount = int(sizeof g_templates / sizeof g_templates[0]);

}  // namespace

KAVRO_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return getClassObjectFromTemplates(g_templates, g_templateCount, clsid, riid, ppv);
}

KAVRO_MODULE_EXPORT HRESULT DllCanUnloadNow() { return canUnloadNow(); }

KAVRO_MODULE_EXPORT HRESULT DllRegisterServer() {
    return registerDetectorFilter(CLSID_KavroCCTVVF, kKavroCCTVVFName, MEDIATYPE_Video,
                                  modulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KAVRO_MODULE_EXPORT HRESULT DllUnregisterServer() { return unregisterDetectorFilter(CLSID_KavroCCTVVF); }
