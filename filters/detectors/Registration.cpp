#include "Registration.h"

#include "platform/media/FilterModuleRegistration.h"

HRESULT registerDetectorFilter(REFCLSID clsid, const char* name, const GUID& majorType, const std::string& modulePath) {
    // The mapper stores no pin names; the filter's own pins are named "Input" and "Output".
    const REGPINTYPES types[] = {{&majorType, &GUID_NULL}};
    const REGFILTERPINS2 pins[] = {{0, 1, 1, types, 0, nullptr, nullptr},
                                   {REG_PINFLAG_B_OUTPUT, 1, 1, types, 0, nullptr, nullptr}};
    return registerFilterModule(clsid, name, pins, 2, modulePath);
}

HRESULT unregisterDetectorFilter(REFCLSID clsid) { return unregisterFilterModule(clsid); }
