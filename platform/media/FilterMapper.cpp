/*
 * Builds filter records from two sources, the built-in list of this process and the machine
 * registry, and searches them by merit, direction, category and media type. A search runs from a
 * MapperQuery through allFilters and filterMatches to a merit-sorted list, which
 * EnumMatchingFilters turns into monikers. Registration goes the other way: RegisterFilter
 * flattens pins into a FilterData blob with encodeFilterData, and registryFilters later reads it
 * back with decodeFilterData, so those two must change together. No list is cached here, so a
 * search sees the registry as it is at that moment.
 */
#include "FilterMapper.h"

#include <algorithm>
#include <set>

#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "Moniker.h"

namespace {

// The bool only gives the lambda a place to run: its initializer registers the mapper's class
// during static initialization, before a client asks for CLSID_FilterMapper2.
const bool registered = [] {
    registerBuiltinClass(CLSID_FilterMapper2, "Filter Mapper2", &CFilterMapper2::createInstance);
    return true;
}();

constexpr uint32_t kMagic = 0x3244464B;  // "KFD2" as little-endian bytes
constexpr uint32_t kVersion = 2;

const std::string kClsidRoot = "Software\\Classes\\CLSID\\";

std::string instanceRoot(REFCLSID category) { return kClsidRoot + guidToString(category) + "\\Instance"; }

// Shifting out the lowest byte first fixes the byte order whatever the host uses: kVersion is
// written as 02 00 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The fields are written one by one so that Data1 to Data3 come out little-endian on any host;
// Data4 is a byte array and keeps its order. The result is 16 bytes, the size Reader::guid
// expects.
void putGuid(std::vector<uint8_t>& out, const GUID& g) {
    put32(out, g.Data1);
    out.push_back(uint8_t(g.Data2));
    out.push_back(uint8_t(g.Data2 >> 8));
    out.push_back(uint8_t(g.Data3));
    out.push_back(uint8_t(g.Data3 >> 8));
    out.insert(out.end(), g.Data4, g.Data4 + 8);
}

// Bounds-checked cursor over a blob it only references, so the vector must outlive it. A failed
// read returns zeros, leaves pos where it was and clears ok, which is never set again; callers can
// therefore do several reads and test ok once.
struct Reader {
    const std::vector<uint8_t>& d;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        if (pos + 4 > d.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(d[pos + i]) << (8 * i);
        pos += 4;
        return v;
    }
    GUID guid() {
        GUID g{};
        // The whole GUID is checked up front, so the u32 call below cannot fail and the direct
        // indexing after it stays in range.
        if (pos + 16 > d.size()) {
            ok = false;
            return g;
        }
        g.Data1 = u32();
        g.Data2 = uint16_t(d[pos] | d[pos + 1] << 8);
        g.Data3 = uint16_t(d[pos + 2] | d[pos + 3] << 8);
        std::copy(d.begin() + pos + 4, d.begin() + pos + 12, g.Data4);
        // Data1 was already consumed by u32; what remains is 2 + 2 + 8 bytes.
        pos += 12;
        return g;
    }
};

// Copies the caller's registration structures into owned records, so nothing points into caller
// memory afterwards. A null array counts as empty even when its count is not zero.
std::vector<BuiltinFilterInfo::Pin> pinsFromRegFilter(const REGFILTER2* data) {
    std::vector<BuiltinFilterInfo::Pin> pins;
    if (!data) return pins;
    for (uint32_t i = 0; i < data->cPins2 && data->rgPins2; ++i) {
        const REGFILTERPINS2& rp = data->rgPins2[i];
        BuiltinFilterInfo::Pin p;
        p.output = rp.dwFlags & REG_PINFLAG_B_OUTPUT;
        p.many = rp.dwFlags & REG_PINFLAG_B_MANY;
        p.rendered = rp.dwFlags & REG_PINFLAG_B_RENDERER;
        // GUID_NULL stands for an absent pointer. As a pin category it fails any query that names
        // a category, while as a media type it acts as a wildcard in typeMatches.
        p.category = rp.clsPinCategory ? *rp.clsPinCategory : GUID_NULL;
        for (uint32_t t = 0; t < rp.nMediaTypes && rp.lpMediaType; ++t) {
            const REGPINTYPES& pt = rp.lpMediaType[t];
            p.types.emplace_back(pt.clsMajorType ? *pt.clsMajorType : GUID_NULL,
                                 pt.clsMinorType ? *pt.clsMinorType : GUID_NULL);
        }
        pins.push_back(std::move(p));
    }
    return pins;
}

// Reads each instance key of one category. Missing values have fallbacks, and only an entry
// without a usable class id is dropped.
std::vector<MapperFilter> registryFilters(REFCLSID category) {
    std::vector<MapperFilter> out;
    const std::string root = instanceRoot(category);
    for (const auto& inst : registry::subKeys(RegHive::Machine, root)) {
        const std::string key = root + "\\" + inst;
        MapperFilter f;
        f.category = category;
        f.instance = inst;
        f.builtin = false;
        auto clsidText = registry::getString(RegHive::Machine, key, "CLSID");
        // The key name serves as class id only when the CLSID value is absent. A value that is
        // present but does not parse gives no class id, and the entry is skipped.
        auto clsid = clsidText ? guidFromString(*clsidText) : guidFromString(inst);
        if (!clsid) continue;  // an entry without a class cannot be created: not a filter
        f.clsid = *clsid;
        f.name = registry::getString(RegHive::Machine, key, "FriendlyName").value_or(inst);
        // Stays 0 unless decoding succeeds, as decodeFilterData writes its outputs only then.
        // Merit is thus taken from the "Merit" value, else from the blob, else 0.
        DWORD dataMerit = 0;
        if (auto data = registry::getBinary(RegHive::Machine, key, "FilterData"))
            if (!filtermapper::decodeFilterData(*data, &dataMerit, &f.pins)) f.pins.clear();
        f.merit = registry::getDword(RegHive::Machine, key, "Merit").value_or(dataMerit);
        out.push_back(std::move(f));
    }
    return out;
}

// The instance stays empty because a built-in has no registry key.
MapperFilter fromBuiltin(const BuiltinFilterInfo& b) {
    MapperFilter f;
    f.clsid = b.clsid;
    f.category = b.category;
    f.name = b.name;
    f.merit = b.merit;
    f.pins = b.pins;
    f.builtin = true;
    return f;
}

// Every category that may hold filters: those of the built-ins, the registered categories and
// every class key that has an Instance sub-key (filters may be registered in a category that
// nobody described).
std::vector<CLSID> searchableCategories() {
    // A vector with a linear search keeps the order in which categories were found. That order
    // matters: allFilters keeps the first entry of a class, so it decides which registration is
    // seen.
    std::vector<CLSID> cats;
    auto add = [&](const CLSID& c) {
        // The instances under this key describe categories, not filters, so reading them as
        // filters would put categories into search results.
        if (c == CLSID_ActiveMovieCategories) return;
        if (std::find(cats.begin(), cats.end(), c) == cats.end()) cats.push_back(c);
    };
    for (auto& b : builtinFilters()) add(b.category);
    for (const auto& k : registry::subKeys(RegHive::Machine, "Software\\Classes\\CLSID"))
        if (auto g = guidFromString(k); g && registry::keyExists(RegHive::Machine, instanceRoot(*g))) add(*g);
    return cats;
}

// The two sides are not symmetric. A wanted GUID_NULL accepts anything, even in an exact search,
// whereas a GUID_NULL on the pin is a wildcard only when the search is not exact. A pin of (video,
// null) matches a wanted (video, RGB24) with exact false and fails with exact true; a wanted
// (video, null) matches it both times.
bool typeMatches(const std::pair<GUID, GUID>& pinType, const std::pair<GUID, GUID>& wanted, bool exact) {
    auto part = [exact](const GUID& pin, const GUID& want) {
        if (want == GUID_NULL) return true;
        if (pin == GUID_NULL) return !exact;
        return pin == want;
    };
    return part(pinType.first, wanted.first) && part(pinType.second, wanted.second);
}

// One match between any wanted and any offered type is enough. With no wanted types the category
// alone decides, and a pin that lists no types fails as soon as a type is wanted.
bool pinMatches(const BuiltinFilterInfo::Pin& pin, const std::vector<std::pair<GUID, GUID>>& types,
                const GUID& category, bool exact) {
    if (category != GUID_NULL && pin.category != category) return false;
    if (types.empty()) return true;
    for (auto& want : types)
        for (auto& have : pin.types)
            if (typeMatches(have, want, exact)) return true;
    return false;
}

// The input and output demands are checked separately, each against pins of its own direction. A
// category by itself starts no check: inputCategory counts only when an input, an input type or
// rendering is asked for, and outputCategory only with an output or an output type.
bool filterMatches(const MapperFilter& f, const MapperQuery& q) {
    if (f.merit < q.minMerit) return false;
    if (q.inputNeeded || !q.inputTypes.empty() || q.render) {
        bool found = false;
        // A single pin must meet all the input conditions together; a rendered pin of the wrong
        // type plus another pin of the right type do not add up to a match.
        for (auto& p : f.pins)
            if (!p.output && (!q.render || p.rendered) && pinMatches(p, q.inputTypes, q.inputCategory, q.exactMatch)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    if (q.outputNeeded || !q.outputTypes.empty()) {
        bool found = false;
        for (auto& p : f.pins)
            if (p.output && pinMatches(p, q.outputTypes, q.outputCategory, q.exactMatch)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// The count is in pairs, not GUIDs: the array is flat, major type then subtype, so a count of 2
// reads types[0] to types[3]. A null array gives an empty list, which pinMatches takes as no
// restriction.
std::vector<std::pair<GUID, GUID>> typePairs(DWORD count, const GUID* types) {
    std::vector<std::pair<GUID, GUID>> out;
    for (DWORD i = 0; i < count && types; ++i) out.emplace_back(types[2 * i], types[2 * i + 1]);
    return out;
}

}  // namespace

namespace filtermapper {

// Writes the layout decodeFilterData reads, field for field. The size is 16 bytes plus 28 per pin
// plus 32 per type pair, so one pin with one pair takes 16 + 28 + 32 = 76 bytes.
std::vector<uint8_t> encodeFilterData(DWORD merit, const std::vector<BuiltinFilterInfo::Pin>& pins) {
    std::vector<uint8_t> out;
    put32(out, kMagic);
    put32(out, kVersion);
    put32(out, merit);
    put32(out, uint32_t(pins.size()));
    for (auto& p : pins) {
        uint32_t flags = 0;
        if (p.rendered) flags |= REG_PINFLAG_B_RENDERER;
        if (p.many) flags |= REG_PINFLAG_B_MANY;
        if (p.output) flags |= REG_PINFLAG_B_OUTPUT;
        put32(out, flags);
        // Instance count, always written as 0; the decoder reads past it, but the four bytes must
        // be there to keep the following fields in place.
        put32(out, 0);
        putGuid(out, p.category);
        put32(out, uint32_t(p.types.size()));
        for (auto& [major, minor] : p.types) {
            putGuid(out, major);
            putGuid(out, minor);
        }
    }
    return out;
}

// Everything is parsed into locals and handed over only at the end, so on false the caller's
// variables are unchanged. Either output pointer may be null, and bytes after the last pin are
// ignored.
bool decodeFilterData(const std::vector<uint8_t>& data, DWORD* merit, std::vector<BuiltinFilterInfo::Pin>* pins) {
    Reader r{data};
    if (r.u32() != kMagic || !r.ok) return false;
    if (r.u32() != kVersion || !r.ok) return false;
    const uint32_t m = r.u32();
    const uint32_t count = r.u32();
    if (!r.ok) return false;
    std::vector<BuiltinFilterInfo::Pin> out;
    // The pin count is not checked in advance; a count that is too large ends at the first pin
    // whose header runs past the data.
    for (uint32_t i = 0; i < count; ++i) {
        BuiltinFilterInfo::Pin p;
        const uint32_t flags = r.u32();
        r.u32();  // instances
        p.category = r.guid();
        const uint32_t types = r.u32();
        // Each pair takes 32 bytes, so the remaining length limits the count before the loop
        // starts: 70 bytes left allow at most 2 pairs. Dividing the length instead of multiplying
        // the count avoids overflow.
        if (!r.ok || types > (data.size() - r.pos) / 32) return false;
        for (uint32_t t = 0; t < types; ++t) {
            const GUID major = r.guid();
            const GUID minor = r.guid();
            p.types.emplace_back(major, minor);
        }
        if (!r.ok) return false;
        p.output = flags & REG_PINFLAG_B_OUTPUT;
        p.many = flags & REG_PINFLAG_B_MANY;
        p.rendered = flags & REG_PINFLAG_B_RENDERER;
        out.push_back(std::move(p));
    }
    if (merit) *merit = m;
    if (pins) *pins = std::move(out);
    return true;
}

// Duplicates are kept here, unlike in allFilters: a class that is both built in and registered in
// this category appears twice.
std::vector<MapperFilter> filtersInCategory(REFCLSID category) {
    std::vector<MapperFilter> out;
    for (auto& b : builtinFilters())
        if (b.category == category) out.push_back(fromBuiltin(b));
    for (auto& f : registryFilters(category)) out.push_back(std::move(f));
    return out;
}

std::vector<MapperFilter> allFilters() {
    std::vector<MapperFilter> out;
    // Shared by both loops, so a built-in hides registry entries of the same class, and a class
    // registered in several categories is reported only under the first one searched.
    std::set<CLSID> seen;
    for (auto& b : builtinFilters())
        if (seen.insert(b.clsid).second) out.push_back(fromBuiltin(b));
    for (auto& cat : searchableCategories())
        for (auto& f : registryFilters(cat))
            if (seen.insert(f.clsid).second) out.push_back(std::move(f));
    return out;
}

std::vector<MapperFilter> matchingFilters(const MapperQuery& query) {
    std::vector<MapperFilter> out;
    for (auto& f : allFilters())
        if (filterMatches(f, query)) out.push_back(std::move(f));
    // The sort must be stable: among equal merits, built-ins then stay ahead of registered
    // filters.
    std::stable_sort(out.begin(), out.end(),
                     [](const MapperFilter& a, const MapperFilter& b) { return a.merit > b.merit; });
    return out;
}

ComPtr<IMoniker> monikerFor(const MapperFilter& filter) {
    MonikerData d;
    d.kind = MonikerData::Kind::Filter;
    d.friendlyName = filter.name;
    d.clsid = filter.clsid;
    d.category = filter.category;
    d.instance = filter.instance;
    // Encoded afresh from the record, so built-ins carry the same blob as registered filters, and
    // an entry whose stored data did not parse gets a valid blob with zero pins.
    d.filterData = encodeFilterData(filter.merit, filter.pins);
    return makeMoniker(std::move(d));
}

// The first name added for a category wins, so the order of sources is a priority: registered
// descriptions, then the fixed names, then the bare GUID text for a built-in's category that
// nothing else named.
std::vector<std::pair<CLSID, std::string>> categories() {
    std::vector<std::pair<CLSID, std::string>> out;
    auto add = [&](const CLSID& c, const std::string& name) {
        for (auto& e : out)
            if (e.first == c) return;
        out.emplace_back(c, name);
    };
    const std::string root = instanceRoot(CLSID_ActiveMovieCategories);
    for (const auto& inst : registry::subKeys(RegHive::Machine, root)) {
        const std::string key = root + "\\" + inst;
        auto text = registry::getString(RegHive::Machine, key, "CLSID");
        auto cat = text ? guidFromString(*text) : guidFromString(inst);
        if (cat) add(*cat, registry::getString(RegHive::Machine, key, "FriendlyName").value_or(inst));
    }
    add(CLSID_LegacyAmFilterCategory, "DirectShow Filters");
    add(CLSID_VideoInputDeviceCategory, "Video Capture Sources");
    add(CLSID_AudioInputDeviceCategory, "Audio Capture Sources");
    add(CLSID_VideoCompressorCategory, "Video Compressors");
    add(CLSID_AudioCompressorCategory, "Audio Compressors");
    add(CLSID_AudioRendererCategory, "Audio Renderers");
    for (auto& b : builtinFilters()) add(b.category, guidToString(b.category));
    return out;
}

}  // namespace filtermapper

// --- CFilterMapper2 ------------------------------------------------------------------------------

CUnknown* CFilterMapper2::createInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CFilterMapper2(outer);
}

HRESULT CFilterMapper2::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFilterMapper2) return getInterface(static_cast<IFilterMapper2*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// Writes the entry that categories() reads back. The first failing write skips the rest and its
// code is returned; a null description is stored as an empty string.
HRESULT CFilterMapper2::CreateCategory(REFCLSID category, DWORD merit, const char* description) {
    const std::string key = instanceRoot(CLSID_ActiveMovieCategories) + "\\" + guidToString(category);
    HRESULT h = registry::setString(RegHive::Machine, key, "FriendlyName", description ? description : "");
    if (SUCCEEDED(h)) h = registry::setString(RegHive::Machine, key, "CLSID", guidToString(category));
    if (SUCCEEDED(h)) h = registry::setDword(RegHive::Machine, key, "Merit", merit);
    return FAILED(h) ? h : S_OK;
}

HRESULT CFilterMapper2::RegisterFilter(REFCLSID filter, const char* name, IMoniker** moniker, const CLSID* category,
                                       const char* instance, const REGFILTER2* data) {
    if (!name || !data) return E_POINTER;
    // Only the version 2 members, cPins2 and rgPins2, are read by pinsFromRegFilter, so other
    // versions are refused.
    if (data->dwVersion != 2) return E_INVALIDARG;
    MapperFilter f;
    f.clsid = filter;
    f.category = category ? *category : CLSID_LegacyAmFilterCategory;
    f.name = name;
    // UnregisterFilter derives the same default from the same arguments; if the two differed, a
    // filter registered without an instance name could not be found for removal.
    f.instance = instance && *instance ? instance : guidToString(filter);
    f.merit = data->dwMerit;
    f.pins = pinsFromRegFilter(data);
    const std::string key = instanceRoot(f.category) + "\\" + f.instance;
    HRESULT h = registry::setString(RegHive::Machine, key, "FriendlyName", f.name);
    if (SUCCEEDED(h)) h = registry::setString(RegHive::Machine, key, "CLSID", guidToString(filter));
    if (SUCCEEDED(h)) h = registry::setDword(RegHive::Machine, key, "Merit", f.merit);
    if (SUCCEEDED(h))
        h = registry::setBinary(RegHive::Machine, key, "FilterData", filtermapper::encodeFilterData(f.merit, f.pins));
    if (FAILED(h)) return h;
    // The moniker is built from the record in memory, not read back from the registry, and detach
    // passes its reference to the caller.
    if (moniker) *moniker = filtermapper::monikerFor(f).detach();
    return S_OK;
}

HRESULT CFilterMapper2::UnregisterFilter(const CLSID* category, const char* instance, REFCLSID filter) {
    const CLSID cat = category ? *category : CLSID_LegacyAmFilterCategory;
    const std::string inst = instance && *instance ? instance : guidToString(filter);
    const std::string key = instanceRoot(cat) + "\\" + inst;
    // Checked first so that a missing registration has its own result code, which
    // unregisterFilterModule accepts as already removed.
    if (!registry::keyExists(RegHive::Machine, key)) return HRESULT_FILE_NOT_FOUND;
    return registry::deleteKey(RegHive::Machine, key);
}

// The flags and both medium arguments are unnamed and have no effect on the result.
HRESULT CFilterMapper2::EnumMatchingFilters(IEnumMoniker** monikers, DWORD, bool exactMatch, DWORD minMerit,
                                            bool inputNeeded, DWORD inputTypeCount, const GUID* inputTypes, const void*,
                                            const GUID* pinCategoryIn, bool render, bool outputNeeded,
                                            DWORD outputTypeCount, const GUID* outputTypes, const void*,
                                            const GUID* pinCategoryOut) {
    if (!monikers) return E_POINTER;
    MapperQuery q;
    q.exactMatch = exactMatch;
    q.minMerit = minMerit;
    q.inputNeeded = inputNeeded;
    q.inputTypes = typePairs(inputTypeCount, inputTypes);
    q.inputCategory = pinCategoryIn ? *pinCategoryIn : GUID_NULL;
    q.render = render;
    q.outputNeeded = outputNeeded;
    q.outputTypes = typePairs(outputTypeCount, outputTypes);
    q.outputCategory = pinCategoryOut ? *pinCategoryOut : GUID_NULL;
    std::vector<ComPtr<IMoniker>> list;
    // All monikers are made now, so the enumerator is a snapshot in merit order; when nothing
    // matches, the list is empty and the call still succeeds.
    for (auto& f : filtermapper::matchingFilters(q)) list.push_back(filtermapper::monikerFor(f));
    *monikers = makeMonikerEnum(std::move(list)).detach();
    return S_OK;
}
