// Registering the module files: the COM class points at the module, the filter is known to the
// mapper in the legacy filter category with merit MERIT_DO_NOT_USE and its two pins, and the
// object made by class id answers its interface and names its pins "Input" and "Output".
#include <algorithm>

#include "DetectorModules.h"
#include "platform/com/Registry.h"
#include "platform/media/FilterMapper.h"

namespace {

struct ModuleCase {
    const char* path;
    const CLSID* clsid;
    const IID* iid;
    const char* name;
    const GUID* majorType;
};

const ModuleCase kModules[] = {
    {KAVRO_VF_MODULE_PATH, &CLSID_KavroCCTVVF, &IID_IKavroCCTVVF, "Kavro KavroCCTVVF Filter", &MEDIATYPE_Video},
    {KAVRO_AF_MODULE_PATH, &CLSID_KavroCCTVAF, &IID_IKavroCCTVAF, "Kavro KavroCCTVAF Filter", &MEDIATYPE_Audio},
};

// The result points into the vector passed in, so it is valid only while that vector lives and
// stays unchanged. Null means the class id is not listed.
const MapperFilter* findFilter(const std::vector<MapperFilter>& filters, REFCLSID clsid) {
    auto it = std::find_if(filters.begin(), filters.end(), [&](const MapperFilter& f) { return f.clsid == clsid; });
    return it == filters.end() ? nullptr : &*it;
}

// DetectorModules already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base. The inherited SetUp registers both modules
// before each case.
class ModuleRegistration : public DetectorModules, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleRegistration, RegistersClassAndFilter) {
    const ModuleCase& m = GetParam();
    EXPECT_EQ(classServerPath(*m.clsid), m.path);
    const std::string classKey = "Software\\Classes\\CLSID\\" + guidToString(*m.clsid) + "\\InprocServer32";
    // An absent value is compared as empty text, so it shows up as an ordinary mismatch.
    EXPECT_EQ(registry::getString(RegHive::Machine, classKey, "ThreadingModel").value_or(""), "Both");

    // Kept in a local because f points into it for the checks below.
    const std::vector<MapperFilter> filters = filtermapper::filtersInCategory(CLSID_LegacyAmFilterCategory);
    const MapperFilter* f = findFilter(filters, *m.clsid);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, m.name);
    EXPECT_EQ(f->merit, MERIT_DO_NOT_USE);
    // Fatal, since the next lines index both pins. The input pin has to be listed first and the
    // output pin second.
    ASSERT_EQ(f->pins.size(), 2u);
    EXPECT_FALSE(f->pins[0].output);
    EXPECT_TRUE(f->pins[1].output);
    for (const auto& pin : f->pins) {
        ASSERT_EQ(pin.types.size(), 1u);
        EXPECT_EQ(pin.types[0].first, *m.majorType);
        EXPECT_EQ(pin.types[0].second, GUID_NULL);  // any subtype
    }

    ComPtr<IBaseFilter> filter = createFilter(*m.clsid);
    ASSERT_TRUE(filter);
    ComPtr<IUnknown> detector;
    EXPECT_EQ(filter->QueryInterface(*m.iid, detector.putVoid()), S_OK);
    CLSID own{};
    EXPECT_EQ(filter->GetClassID(&own), S_OK);
    EXPECT_EQ(own, *m.clsid);
    PIN_DIRECTION dir{};
    ASSERT_TRUE(pin(filter.get(), "Input"));
    pin(filter.get(), "Input")->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
    ASSERT_TRUE(pin(filter.get(), "Output"));
    pin(filter.get(), "Output")->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
}

// SetUp has registered both modules, and this removes just the one under test. The class path, the
// mapper entry and creation by class id are checked separately, because registration writes to the
// COM class and to the filter category.
TEST_P(ModuleRegistration, UnregisteringRemovesBoth) {
    const ModuleCase& m = GetParam();
    ASSERT_EQ(unregisterModule(m.path), S_OK);
    EXPECT_EQ(classServerPath(*m.clsid), "");
    EXPECT_EQ(findFilter(filtermapper::filtersInCategory(CLSID_LegacyAmFilterCategory), *m.clsid), nullptr);
    ComPtr<IBaseFilter> filter;
    // With the class entry gone, creation has to fail as not registered.
    EXPECT_EQ(createInstance(*m.clsid, filter), REGDB_E_CLASSNOTREG);
    // A second removal finds nothing to remove and still succeeds.
    EXPECT_EQ(unregisterModule(m.path), S_OK);
}

// The test names come from the position in kModules, so the video module must stay first; an added
// third entry would also be named Audio and clash.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleRegistration, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.index == 0 ? "Video" : "Audio"); });

}  // namespace
