// Registration of a bridge filter module: the COM class (InprocServer32 = the module file,
// ThreadingModel "Both") and the filter in CLSID_LegacyAmFilterCategory with merit
// MERIT_DO_NOT_USE and one pin for MEDIATYPE_Video with any subtype — the sink's input, the
// source's output.
#pragma once

#include <string>

#include "platform/media/MediaTypes.h"

// E_FAIL when `modulePath` is empty; else the first failure of the class or filter registration.
HRESULT registerBridgeFilter(REFCLSID clsid, const char* name, bool outputPin, const std::string& modulePath);
// Removes both registrations; one that is not there counts as removed.
HRESULT unregisterBridgeFilter(REFCLSID clsid);
