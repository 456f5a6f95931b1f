// Filter mapper: the FilterData layout, registration in the registry store, matching by pins
// and merit, and the built-in list.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GraphTestFilters.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "platform/media/FilterMapper.h"
#include "platform/media/Moniker.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// A category of the test's own, so listing it shows just the entries the test registered.
KAVRO_DS_GUID(CATEGORY_T, 0x7E57CA70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x01);
// No creator exists for the two Unknown ids. They can be registered and matched, but binding to
// them has to fail.
KAVRO_DS_GUID(CLSID_Unknown1, 0x7E57CA70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x11);
KAVRO_DS_GUID(CLSID_Unknown2, 0x7E57CA70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x12);
KAVRO_DS_GUID(SUBTYPE_X, 0x7E57CA70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x22);

ComPtr<IFilterMapper2> mapper() {
    ComPtr<IFilterMapper2> m;
    createInstance(CLSID_FilterMapper2, m);
    return m;
}

// Registers `clsid` in CATEGORY_T with one input pin of (video, subtype) and one output.
HRESULT registerX(IFilterMapper2* m, const CLSID& clsid, const char* name, DWORD merit, bool rendered = false) {
    // The registration structures hold pointers to these arrays, so they must stay alive until
    // RegisterFilter returns.
    const REGPINTYPES inTypes[] = {{&MEDIATYPE_Video, &SUBTYPE_X}};
    const REGPINTYPES outTypes[] = {{&MEDIATYPE_Video, &SUBTYPE_B}};
    REGFILTERPINS2 pins[2] = {};
    pins[0].dwFlags = rendered ? DWORD(REG_PINFLAG_B_RENDERER) : DWORD(0);
    pins[0].nMediaTypes = 1;
    pins[0].lpMediaType = inTypes;
    pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
    pins[1].nMediaTypes = 1;
    pins[1].lpMediaType = outTypes;
    pins[1].clsPinCategory = &PIN_CATEGORY_CAPTURE;
    // The pin count decides whether the prepared output is used: a rendering filter passes 1 and
    // registers the input alone, any other passes 2 and registers both.
    REGFILTER2 rf{2, merit, rendered ? 1u : 2u, pins};
    return m->RegisterFilter(clsid, name, nullptr, &CATEGORY_T, nullptr, &rf);
}

// Asks for filters with an input that takes this one (major, minor) pair, without exact matching
// and without requiring an output. The result keeps the enumerator's order, which the merit test
// relies on.
std::vector<CLSID> matching(IFilterMapper2* m, const GUID& major, const GUID& minor, DWORD minMerit, bool render) {
    const GUID types[2] = {major, minor};
    ComPtr<IEnumMoniker> e;
    EXPECT_EQ(m->EnumMatchingFilters(e.put(), 0, false, minMerit, true, 1, types, nullptr, nullptr, render, false, 0,
                                     nullptr, nullptr, nullptr),
              S_OK);
    std::vector<CLSID> out;
    IMoniker* mk = nullptr;
    ULONG got = 0;
    // The enumerator is checked for null as well, so a failed call gives an empty list after the
    // expectation above has reported it.
    while (e && e->Next(1, &mk, &got) == S_OK) {
        ComPtr<IMoniker> moniker = ComPtr<IMoniker>::attach(mk);
        if (auto c = guidFromString(monikerProperty(moniker.get(), "CLSID"))) out.push_back(*c);
    }
    return out;
}

}  // namespace

TEST(MapperTest, FilterDataRoundTripsAndRejectsDamage) {
    // Two types on one pin, one of them with a null subtype, make the record lengths differ
    // between pins.
    BuiltinFilterInfo::Pin in{false, {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, GUID_NULL}}};
    in.rendered = true;
    BuiltinFilterInfo::Pin out{true, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, PIN_CATEGORY_CAPTURE};
    out.many = true;
    const auto data = filtermapper::encodeFilterData(MERIT_PREFERRED + 3, {in, out});
    // A 16-byte header, then 28 bytes for each pin and 32 for each type: 16 + 92 + 60 = 168 bytes.
    ASSERT_EQ(data.size(), 16u + (28 + 2 * 32) + (28 + 32));
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "KFD2");
    DWORD merit = 0;
    std::vector<BuiltinFilterInfo::Pin> pins;
    ASSERT_TRUE(filtermapper::decodeFilterData(data, &merit, &pins));
    EXPECT_EQ(merit, MERIT_PREFERRED + 3);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_FALSE(pins[0].output);
    EXPECT_TRUE(pins[0].rendered);
    EXPECT_EQ(pins[0].types, in.types);
    EXPECT_TRUE(pins[1].output);
    EXPECT_TRUE(pins[1].many);
    EXPECT_EQ(pins[1].category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(pins[1].types, out.types);

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each copy is damaged in a single place, so a case that decodes after all points to one
    // missing check.
    auto wrongMagic = data, wrongVersion = data, hugeCount = data;
    wrongMagic[0] = 'X';
    wrongVersion[4] = 3;
    // The first pin record starts at byte 16 and its count lies 24 bytes in. The changed count
    // claims at least 255 types, or 8160 bytes, far beyond the end of the data.
    hugeCount[16 + 24] = 0xFF;  // type count of the first pin
    const Damage cases[] = {{"empty", {}},
                            {"truncated", std::vector<uint8_t>(data.begin(), data.end() - 1)},
                            {"magic", wrongMagic},
                            {"version", wrongVersion},
                            {"type count", hugeCount}};
    for (const auto& c : cases) EXPECT_FALSE(filtermapper::decodeFilterData(c.bytes, &merit, &pins)) << c.what;
}

TEST(MapperTest, RegisteredFilterIsReadBackFromTheRegistry) {
    // Declared before the mapper, so it is destroyed after it.
    TestFolders folders;
    auto m = mapper();
    ASSERT_TRUE(m);
    ASSERT_EQ(registerX(m.get(), CLSID_Unknown1, "Kavro Test Filter", MERIT_NORMAL), S_OK);

    // registerX passes no instance name, and the class id takes its place as the last part of the
    // key.
    const std::string key =
        "Software\\Classes\\CLSID\\" + guidToString(CATEGORY_T) + "\\Instance\\" + guidToString(CLSID_Unknown1);
    EXPECT_EQ(registry::getString(RegHive::Machine, key, "FriendlyName"), "Kavro Test Filter");
    EXPECT_EQ(registry::getString(RegHive::Machine, key, "CLSID"), guidToString(CLSID_Unknown1));
    EXPECT_EQ(registry::getDword(RegHive::Machine, key, "Merit"), MERIT_NORMAL);
    ASSERT_TRUE(registry::getBinary(RegHive::Machine, key, "FilterData"));

    // Reads the category directly, without the mapper's matching, to show that the stored binary
    // decodes back into the same pins.
    const auto list = filtermapper::filtersInCategory(CATEGORY_T);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clsid, CLSID_Unknown1);
    EXPECT_EQ(list[0].name, "Kavro Test Filter");
    EXPECT_FALSE(list[0].builtin);
    ASSERT_EQ(list[0].pins.size(), 2u);
    EXPECT_EQ(list[0].pins[1].category, PIN_CATEGORY_CAPTURE);

    EXPECT_EQ(matching(m.get(), MEDIATYPE_Video, SUBTYPE_X, MERIT_DO_NOT_USE + 1, false),
              std::vector<CLSID>{CLSID_Unknown1});
    // The filter was registered with MERIT_NORMAL, which is below this minimum.
    EXPECT_TRUE(matching(m.get(), MEDIATYPE_Video, SUBTYPE_X, MERIT_PREFERRED, false).empty());
    constexpr DWORD kUsable = MERIT_DO_NOT_USE + 1;                                     // as intelligent connect asks
    EXPECT_TRUE(matching(m.get(), MEDIATYPE_Video, SUBTYPE_X, kUsable, true).empty());  // input not rendered
    // The subtype matches but the major type does not, and one mismatch is enough to rule the
    // filter out.
    EXPECT_TRUE(matching(m.get(), MEDIATYPE_Audio, SUBTYPE_X, kUsable, false).empty());

    ASSERT_EQ(m->UnregisterFilter(&CATEGORY_T, nullptr, CLSID_Unknown1), S_OK);
    EXPECT_TRUE(filtermapper::filtersInCategory(CATEGORY_T).empty());
    EXPECT_TRUE(matching(m.get(), MEDIATYPE_Video, SUBTYPE_X, kUsable, false).empty());
}

TEST(MapperTest, MatchesOrderByMeritAndMonikersBindToTheClass) {
    TestFolders folders;
    auto m = mapper();
    // The lower merit is registered first, so registration order alone could not give the expected
    // result.
    ASSERT_EQ(registerX(m.get(), CLSID_Unknown2, "Normal", MERIT_NORMAL, true), S_OK);
    ASSERT_EQ(registerX(m.get(), CLSID_Unknown1, "Preferred", MERIT_PREFERRED, true), S_OK);
    EXPECT_EQ(matching(m.get(), MEDIATYPE_Video, SUBTYPE_X, MERIT_DO_NOT_USE + 1, true),
              (std::vector<CLSID>{CLSID_Unknown1, CLSID_Unknown2}));
    // An entry for a class this process can create binds to it. (For matching, a class that is
    // also a built-in is known by its built-in record.)
    ASSERT_EQ(registerX(m.get(), CLSID_TestConvAB, "Registered AB", MERIT_NORMAL, true), S_OK);

    // The category now holds three entries, of which only the converter can be created. All of
    // them must still yield a moniker with readable properties.
    for (auto& f : filtermapper::filtersInCategory(CATEGORY_T)) {
        auto moniker = filtermapper::monikerFor(f);
        ComPtr<IBaseFilter> filter;
        const HRESULT h = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid());
        if (f.clsid == CLSID_TestConvAB) {
            ASSERT_EQ(h, S_OK);
            EXPECT_EQ(classOf(filter.get()), CLSID_TestConvAB);
        } else {
            EXPECT_TRUE(FAILED(h));
        }
        ComPtr<IPropertyBag> bag;
        // Storage is bound even for classes that cannot be created, since the properties describe
        // the registration and need no filter object.
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()), S_OK);
        VARIANT v;
        ASSERT_EQ(bag->Read("FilterData", &v, nullptr), S_OK);
        EXPECT_EQ(v.vt, VT_UI1_ARRAY);
        // These entries have no such property, and the read must report that as a failure.
        EXPECT_EQ(bag->Read("DevicePath", &v, nullptr), E_FAIL);
        std::string display;
        moniker->GetDisplayName(nullptr, nullptr, &display);
        // The name joins the category and the class id, so entries of one category differ only in
        // the last part.
        EXPECT_EQ(display, "@device:sw:" + guidToString(CATEGORY_T) + "\\" + guidToString(f.clsid));
    }
}

TEST(MapperTest, BuiltinsAreCreatableListedAndMadeByTheSystemsMaker) {
    bool found = false;
    for (auto& b : builtinFilters())
        if (b.clsid == CLSID_TestConvAB) found = b.name == "Test A to B" && b.merit == MERIT_NORMAL;
    EXPECT_TRUE(found);
    EXPECT_TRUE(isBuiltinClass(CLSID_TestConvAB));
    EXPECT_EQ(classCompany(CLSID_TestConvAB), "Linux");
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(createInstance(CLSID_TestConvAB, f), S_OK);
    EXPECT_EQ(classOf(f.get()), CLSID_TestConvAB);
    // These are graph services and not media filters, yet they count as built-in classes as well.
    for (const CLSID& platform :
         {CLSID_FilterGraph, CLSID_FilterMapper2, CLSID_SystemDeviceEnum, CLSID_CaptureGraphBuilder2})
        EXPECT_TRUE(isBuiltinClass(platform)) << guidToString(platform);
}

TEST(MapperTest, TestDevicesSwitchIsReadEachTime) {
    const char* old = std::getenv("KAVRO_TEST_DEVICES");
    // Copied at once, because changing the variable below may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    struct Case {
        const char* value;
        bool enabled;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {nullptr, false}};
    // Only the exact text "1" enables the devices. A set but empty variable and an unset one are
    // separate cases. All run in one process, so a value cached from the first call would fail the
    // second.
    for (const auto& c : cases) {
        if (c.value)
            setenv("KAVRO_TEST_DEVICES", c.value, 1);
        else
            unsetenv("KAVRO_TEST_DEVICES");
        EXPECT_EQ(testDevicesEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
    }
    // `old` is used here only to tell whether the variable was set; its text comes from the saved
    // copy. A variable that was unset is removed again instead of being left empty.
    if (old)
        setenv("KAVRO_TEST_DEVICES", saved.c_str(), 1);
    else
        unsetenv("KAVRO_TEST_DEVICES");
}
