// Registration shared by the two detector modules: the COM class (InprocServer32 = the module
// file, ThreadingModel "Both") and the filter in CLSID_LegacyAmFilterCategory with merit
// MERIT_DO_NOT_USE and two pins, "Input" and "Output", each for `majorType` with any subtype.
#pragma once

#include <string>

#include "platform/media/MediaTypes.h"

// E_FAIL when `modulePath` is empty (the module could not find its own file); else the first
// failure of the class or filter registration.
HRESULT registerDetectorFilter(REFCLSID clsid, const char* name, const GUID& majorType, const std::string& modulePath);
// Removes both registrations; a registration that is not there counts as removed.
HRESULT unregisterDetectorFilter(REFCLSID clsid);
