/*
 * Turns the current contents of one category into monikers and hands them out as an enumerator.
 * Categories and devices are described in a MonikerData record that makeMoniker consumes, while
 * the mapper makes the monikers of its own filters. The object keeps no list between calls, so an
 * enumerator does not follow later changes.
 */
#include "DeviceEnum.h"

#include "BuiltinFilters.h"
#include "FilterMapper.h"
#include "Moniker.h"

namespace {

const bool registered = [] {
    registerBuiltinClass(CLSID_SystemDeviceEnum, "System Device Enum", &CSystemDeviceEnum::createInstance);
    return true;
}();

}  // namespace

CUnknown* CSystemDeviceEnum::createInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CSystemDeviceEnum(outer);
}

HRESULT CSystemDeviceEnum::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ICreateDevEnum) return getInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) {
    if (!monikers) return E_POINTER;
    *monikers = nullptr;
    std::vector<ComPtr<IMoniker>> list;
    if (category == CLSID_ActiveMovieCategories) {
        for (auto& [cat, description] : filtermapper::categories()) {
            MonikerData d;
            d.kind = MonikerData::Kind::Category;
            d.friendlyName = description;
            d.clsid = cat;
            d.category = CLSID_ActiveMovieCategories;
            list.push_back(makeMoniker(std::move(d)));
        }
    } else {
        for (auto& dev : providedDevices(category)) {
            MonikerData d;
            d.kind = MonikerData::Kind::Device;
            d.friendlyName = dev.friendlyName;
            d.clsid = dev.clsid;
            d.category = category;
            d.devicePath = dev.devicePath;
            // Only the opening function is passed on; this loop opens no device itself.
            d.create = dev.create;
            list.push_back(makeMoniker(std::move(d)));
        }
        for (auto& f : filtermapper::filtersInCategory(category)) list.push_back(filtermapper::monikerFor(f));
    }
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK or check the pointer, which is
    // still null here.
    if (list.empty()) return S_FALSE;
    *monikers = makeMonikerEnum(std::move(list)).detach();
    return S_OK;
}
