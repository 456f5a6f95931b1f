/*
 * Wraps pin and filter queries so that callers get owned results instead of raw out-parameters.
 * Failures are folded into an empty list, null, false or GUID_NULL, so a caller cannot tell a
 * failed call from an absent item.
 */
#include "GraphPins.h"

#include "DeviceInterfaces.h"

namespace graphpins {

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    if (!filter) return pins;
    ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.put())) || !e) return pins;
    // Next hands out a reference with each pin; attach takes it over without adding another.
    IPin* p = nullptr;
    ULONG got = 0;
    while (e->Next(1, &p, &got) == S_OK && got == 1) pins.push_back(ComPtr<IPin>::attach(p));
    return pins;
}

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter, PIN_DIRECTION dir) {
    std::vector<ComPtr<IPin>> out;
    // Pins whose direction cannot be read are left out.
    for (auto& p : pinsOf(filter)) {
        PIN_DIRECTION d;
        if (direction(p.get(), &d) && d == dir) out.push_back(p);
    }
    return out;
}

bool direction(IPin* pin, PIN_DIRECTION* dir) { return pin && SUCCEEDED(pin->QueryDirection(dir)); }

ComPtr<IPin> peerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin && FAILED(pin->ConnectedTo(peer.put()))) peer.reset();
    return peer;
}

ComPtr<IBaseFilter> filterOf(IPin* pin) {
    if (!pin) return nullptr;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    // QueryPinInfo returns pFilter with a reference that the caller must release, so it is
    // attached, not copied.
    return ComPtr<IBaseFilter>::attach(info.pFilter);
}

MediaTypeList::MediaTypeList(IPin* pin) {
    ComPtr<IEnumMediaTypes> e;
    if (!pin || FAILED(pin->EnumMediaTypes(e.put())) || !e) return;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    // A pin that offers types endlessly would hang the caller; no real pin offers this many.
    while (types_.size() < 256 && e->Next(1, &mt, &got) == S_OK && got == 1 && mt) types_.push_back(mt);
}

// The list owns the types it fetched, so pointers taken from types() must not be used after it is
// gone.
MediaTypeList::~MediaTypeList() {
    for (auto* mt : types_) deleteMediaType(mt);
}

std::vector<std::pair<GUID, GUID>> mediaTypesOf(IPin* pin) {
    std::vector<std::pair<GUID, GUID>> out;
    MediaTypeList list(pin);
    // The GUIDs are copied because list frees its media types on return.
    for (auto* mt : list.types()) out.emplace_back(mt->majortype, mt->subtype);
    return out;
}

GUID pinCategory(IPin* pin) {
    ComPtr<IKsPropertySet> ks;
    if (!pin || FAILED(pin->QueryInterface(IKsPropertySet::iid, ks.putVoid())) || !ks) return GUID_NULL;
    GUID cat = GUID_NULL;
    DWORD returned = 0;
    // A success that filled less than a whole GUID, say 8 of 16 bytes, also counts as no category.
    if (FAILED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &cat, sizeof cat, &returned)) ||
        returned < sizeof cat)
        return GUID_NULL;
    return cat;
}

bool isRenderer(IBaseFilter* filter) {
    ComPtr<IAMFilterMiscFlags> flags;
    // A filter without this interface counts as no renderer, whatever its pins look like.
    if (!filter || FAILED(filter->QueryInterface(IAMFilterMiscFlags::iid, flags.putVoid())) || !flags) return false;
    return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
}

}  // namespace graphpins
