// Registration of a filter module's filter, as every module's DllRegisterServer does it: the COM
// class (InprocServer32 = the module file, ThreadingModel "Both") and the filter in
// CLSID_LegacyAmFilterCategory with merit MERIT_DO_NOT_USE and the given pins.
#pragma once

#include <string>

#include "GraphInterfaces.h"

// E_FAIL when `modulePath` is empty (the module could not find its own file); else the first
// failure of the class or filter registration.
HRESULT registerFilterModule(REFCLSID clsid, const char* name, const REGFILTERPINS2* pins, uint32_t pinCount,
                             const std::string& modulePath);
// Removes both registrations; a registration that is not there counts as removed.
HRESULT unregisterFilterModule(REFCLSID clsid);
