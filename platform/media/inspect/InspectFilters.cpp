/*
 * Prints the filter categories and the registered filters from their registration data, without
 * creating a filter. Both listings get a moniker enumerator, from the device enumerator or the
 * filter mapper, and run it through forEachMoniker, reading names and class ids with
 * monikerString. For filters, the binary "FilterData" property is also read and decoded into merit
 * and pins. A failure to obtain an enumerator ends that section with a message, while unreadable
 * data affects just the one filter.
 */
#include <cstdio>

#include "GuidNames.h"
#include "Inspect.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/FilterMapper.h"

namespace {

// Pads to eight digits, so 0x600000 prints as 0x00600000.
std::string hex8(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Presetting vt states the wanted type, and testing it again after Read rejects a value of another
// type. A failed bind or a missing property also gives nullopt.
std::optional<std::basic_string<uint8_t>> monikerBytes(IMoniker* moniker, const char* name) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag) return std::nullopt;
    VARIANT v;
    v.vt = VT_UI1_ARRAY;
    if (FAILED(bag->Read(name, &v, nullptr)) || v.vt != VT_UI1_ARRAY) return std::nullopt;
    return v.bytes;
}

// Walks an enumerator one moniker at a time.
template <class F>
void forEachMoniker(IEnumMoniker* monikers, F&& f) {
    // A null enumerator counts as an empty list, which lets callers reach their "(none)" line.
    if (!monikers) return;
    for (;;) {
        // Released at the end of each pass, so f must take its own reference to keep a moniker.
        ComPtr<IMoniker> m;
        ULONG fetched = 0;
        if (monikers->Next(1, m.put(), &fetched) != S_OK || fetched != 1 || !m) break;
        f(m.get());
    }
}

// Works on decoded registration data, so pins have a number starting at 1 instead of a name.
void printPins(std::ostream& out, const std::vector<BuiltinFilterInfo::Pin>& pins) {
    int index = 0;
    for (const BuiltinFilterInfo::Pin& pin : pins) {
        out << "    pin " << ++index << ": " << (pin.output ? "output" : "input");
        if (pin.rendered) out << ", rendered";
        if (pin.many) out << ", many";
        if (!(pin.category == GUID_NULL)) out << ", category " << guidName(pin.category);
        out << "\n";
        for (const auto& [major, minor] : pin.types)
            out << "      type " << guidName(major) << " " << guidName(minor) << "\n";
    }
}

}  // namespace

void printCategories(std::ostream& out) {
    out << "== Categories ==\n";
    ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = createInstance(CLSID_SystemDeviceEnum, devEnum);
    if (FAILED(hr)) {
        out << "  (device enumerator not available: " << resultText(hr) << ")\n";
        return;
    }
    ComPtr<IEnumMoniker> monikers;
    // The members of this category are themselves categories, so each moniker's CLSID is a
    // category id.
    hr = devEnum->CreateClassEnumerator(CLSID_ActiveMovieCategories, monikers.put(), 0);
    if (FAILED(hr)) {
        out << "  (cannot list categories: " << resultText(hr) << ")\n";
        return;
    }
    int count = 0;
    forEachMoniker(monikers.get(), [&](IMoniker* m) {
        ++count;
        out << "  " << monikerString(m, "FriendlyName").value_or("(no name)") << " "
            << monikerString(m, "CLSID").value_or("(no class id)") << "\n";
    });
    if (count == 0) out << "  (none)\n";
}

void printFilters(std::ostream& out) {
    out << "== Filters ==\n";
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = createInstance(CLSID_FilterMapper2, mapper);
    if (FAILED(hr)) {
        out << "  (filter mapper not available: " << resultText(hr) << ")\n";
        return;
    }
    ComPtr<IEnumMoniker> monikers;
    // Merit 0, no type lists and no pin requirements: nothing narrows the result.
    hr = mapper->EnumMatchingFilters(monikers.put(), 0, false, 0, false, 0, nullptr, nullptr, nullptr, false, false, 0,
                                     nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        out << "  (cannot list filters: " << resultText(hr) << ")\n";
        return;
    }
    int count = 0;
    forEachMoniker(monikers.get(), [&](IMoniker* m) {
        ++count;
        const std::string clsidText = monikerString(m, "CLSID").value_or("");
        const std::optional<GUID> clsid = guidFromString(clsidText);
        out << "  " << monikerString(m, "FriendlyName").value_or("(no name)") << " "
            << (clsidText.empty() ? "(no class id)" : clsidText);

        DWORD merit = 0;
        std::vector<BuiltinFilterInfo::Pin> pins;
        const auto data = monikerBytes(m, "FilterData");
        // merit and pins are used only after a successful decode; absent data skips the decoder.
        if (data && filtermapper::decodeFilterData(std::vector<uint8_t>(data->begin(), data->end()), &merit, &pins)) {
            // The built-in mark needs a class id that parsed; otherwise it is left out.
            out << " merit " << hex8(merit) << (clsid && isBuiltinClass(*clsid) ? " built-in" : "") << "\n";
            printPins(out, pins);
        } else {
            out << " merit ?\n    (no readable filter data)\n";
        }
    });
    if (count == 0) out << "  (none)\n";
}
