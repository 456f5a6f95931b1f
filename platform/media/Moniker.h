// Monikers of the media layer: a named, bindable reference to a registered filter, to a device
// that a provider listed, or to a filter category, with a property bag of its properties.
//
//   "FriendlyName"  VT_BSTR       the name to show (a device's name as it reports it)
//   "CLSID"         VT_BSTR       the filter's class (a category's own id), registry form "{...}"
//   "DevicePath"    VT_BSTR       devices only: the provider's stable path
//   "FilterData"    VT_UI1_ARRAY  registered filters only: pins in the mapper's layout
//
// BindToObject creates the filter: CoCreateInstance of the class for a registered filter, the
// provider's create function for a device. Category monikers do not bind (MK_E_NOOBJECT).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "GraphInterfaces.h"

struct MonikerData {
    enum class Kind { Filter, Device, Category };
    Kind kind = Kind::Filter;
    std::string friendlyName;
    CLSID clsid{};
    CLSID category{};
    std::string instance;                                 // registry instance key of a filter, empty for built-ins
    std::string devicePath;                               // devices only
    std::vector<uint8_t> filterData;                      // filters only
    std::function<HRESULT(IBaseFilter** filter)> create;  // devices only
};

ComPtr<IMoniker> makeMoniker(MonikerData data);
// An enumerator over a fixed list (shared by its clones).
ComPtr<IEnumMoniker> makeMonikerEnum(std::vector<ComPtr<IMoniker>> monikers);

// Convenience for callers that only want a text property of a moniker; empty when absent.
std::string monikerProperty(IMoniker* moniker, const char* name);
