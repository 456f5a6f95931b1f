// The filter mapper (CLSID_FilterMapper2): which filters exist, in which category, with what merit
// and pins. Two sources, built-ins first: the built-in filters of this process (BuiltinFilters.h)
// and the filters registered in the machine hive of the registry store:
//
//   HKLM\Software\Classes\CLSID\{category}\Instance\{instance}
//       "FriendlyName"  REG_SZ     name shown and used as the filter's name in a graph
//       "CLSID"         REG_SZ     class of the filter, registry form "{...}"
//       "Merit"         REG_DWORD  MERIT_* value
//       "FilterData"    REG_BINARY pins, layout below
//
// {instance} is the filter's class id in registry form unless the registrant named another.
// Categories themselves are registered the same way under CLSID_ActiveMovieCategories:
// ...\CLSID\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\Instance\{category} with "FriendlyName" (the
// description), "CLSID" (the category) and "Merit".
//
// FilterData layout (all integers little-endian; a GUID is 16 bytes: Data1 as 4 bytes LE,
// Data2 and Data3 as 2 bytes LE each, then the 8 bytes of Data4):
//
//   offset  size  field
//   0       4     magic "KFD2" (bytes 'K' 'F' 'D' '2')
//   4       4     version = 2
//   8       4     merit (the same as "Merit"; the value wins when both exist)
//   12      4     pin count P
//   then P pins, each:
//     +0    4     flags: REG_PINFLAG_B_RENDERER 0x2, REG_PINFLAG_B_MANY 0x4, REG_PINFLAG_B_OUTPUT 0x8
//     +4    4     instances (0 = as many as the filter makes; informational)
//     +8    16    pin category GUID (all zero = none)
//     +24   4     media type count T
//     +28   T*32  T pairs of (major type GUID, subtype GUID); an all-zero GUID matches anything
//
// Data that does not parse (wrong magic or version, truncated) makes the filter count as having
// no pins: it can still be enumerated by category, but intelligent connect never picks it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "BuiltinFilters.h"
#include "GraphInterfaces.h"

struct MapperFilter {
    CLSID clsid{};
    CLSID category{};
    std::string name;
    std::string instance;  // registry instance key; empty for built-ins
    DWORD merit = 0;
    std::vector<BuiltinFilterInfo::Pin> pins;
    bool builtin = false;
};

// What a search asks of a filter's pins (the arguments of EnumMatchingFilters).
struct MapperQuery {
    bool exactMatch = false;  // pin types of GUID_NULL do not match a given type
    DWORD minMerit = 0;
    bool inputNeeded = false;
    std::vector<std::pair<GUID, GUID>> inputTypes;  // empty: any
    GUID inputCategory = GUID_NULL;
    bool render = false;  // the matching input pin must be marked as rendered
    bool outputNeeded = false;
    std::vector<std::pair<GUID, GUID>> outputTypes;
    GUID outputCategory = GUID_NULL;
};

namespace filtermapper {

std::vector<uint8_t> encodeFilterData(DWORD merit, const std::vector<BuiltinFilterInfo::Pin>& pins);
// False when the data is not in the layout above.
bool decodeFilterData(const std::vector<uint8_t>& data, DWORD* merit, std::vector<BuiltinFilterInfo::Pin>* pins);

// Filters of one category: built-ins first (in registration order), then the registry's.
std::vector<MapperFilter> filtersInCategory(REFCLSID category);
// Every filter of every category, each class once (the first entry found wins).
std::vector<MapperFilter> allFilters();
// Filters that satisfy the query, highest merit first (ties keep the order of allFilters).
std::vector<MapperFilter> matchingFilters(const MapperQuery& query);

// A moniker for a filter record (its property bag holds "FriendlyName", "CLSID", "FilterData").
ComPtr<IMoniker> monikerFor(const MapperFilter& filter);

// Categories: (category, description) registered under CLSID_ActiveMovieCategories, plus the
// categories of the media layer that have built-ins, providers or well-known names.
std::vector<std::pair<CLSID, std::string>> categories();

}  // namespace filtermapper

class CFilterMapper2 : public IFilterMapper2, public CUnknown {
public:
    static CUnknown* createInstance(IUnknown* outer, HRESULT* result);
    explicit CFilterMapper2(IUnknown* outer) : CUnknown(outer) {}

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateCategory(REFCLSID category, DWORD merit, const char* description) override;
    HRESULT UnregisterFilter(const CLSID* category, const char* instance, REFCLSID filter) override;
    HRESULT RegisterFilter(REFCLSID filter, const char* name, IMoniker** moniker, const CLSID* category,
                           const char* instance, const REGFILTER2* data) override;
    HRESULT EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, bool exactMatch, DWORD minMerit, bool inputNeeded,
                                DWORD inputTypeCount, const GUID* inputTypes, const void* mediumIn,
                                const GUID* pinCategoryIn, bool render, bool outputNeeded, DWORD outputTypeCount,
                                const GUID* outputTypes, const void* mediumOut, const GUID* pinCategoryOut) override;
};
