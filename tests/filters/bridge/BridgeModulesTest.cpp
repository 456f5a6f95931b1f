// The two bridge module files registered as the installer does: the COM class points at the
// module, the filter is in the legacy filter category with merit MERIT_DO_NOT_USE and one video
// pin (the sink's input, the source's output), and the object made by class id answers its
// interface on the right pin. And what the host refuses to bridge.
#include <gtest/gtest.h>

#include <algorithm>

#include "BridgeRig.h"
#include "app/capture/uKvExceptions.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Guid.h"
#include "platform/com/Registry.h"
#include "platform/media/FilterMapper.h"

namespace {

struct ModuleCase {
    const char* label;
    const char* path;
    const CLSID* clsid;
    const char* name;
    bool output;          // the one pin is an output pin
    const char* pinName;  // as the filter names it
    const IID* pinInterface;
};

const ModuleCase kModules[] = {
    {"Sink", KAVRO_BSIF_MODULE_PATH, &CLSID_KavroCCTVBSiF, "Kavro KavroCCTVBSiF Filter", false, "Input",
     &IID_IKavroCCTVBSiP},
    {"Source", KAVRO_BSOF_MODULE_PATH, &CLSID_KavroCCTVBSoF, "Kavro KavroCCTVBSoF Filter", true, "Capture",
     &IID_IKavroCCTVBSoF},
};

class BridgeModule : public ::testing::TestWithParam<ModuleCase> {
protected:
    TestFolders folders_;
};

TEST_P(BridgeModule, RegistersClassFilterAndOneVideoPin) {
    const ModuleCase& m = GetParam();
    ASSERT_EQ(registerModule(m.path), S_OK) << lastModuleError();
    EXPECT_EQ(classServerPath(*m.clsid), m.path);
    const std::string classKey = "Software\\Classes\\CLSID\\" + guidToString(*m.clsid) + "\\InprocServer32";
    EXPECT_EQ(registry::getString(RegHive::Machine, classKey, "ThreadingModel").value_or(""), "Both");
    const std::vector<MapperFilter> filters = filtermapper::filtersInCategory(CLSID_LegacyAmFilterCategory);
    auto f = std::find_if(filters.begin(), filters.end(), [&](const MapperFilter& x) { return x.clsid == *m.clsid; });
    ASSERT_NE(f, filters.end());
    EXPECT_EQ(f->name, m.name);
    EXPECT_EQ(f->merit, MERIT_DO_NOT_USE);
    ASSERT_EQ(f->pins.size(), 1u);
    EXPECT_EQ(f->pins[0].output, m.output);
    ASSERT_EQ(f->pins[0].types.size(), 1u);
    EXPECT_EQ(f->pins[0].types[0].first, MEDIATYPE_Video);
    EXPECT_EQ(f->pins[0].types[0].second, GUID_NULL);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createInstance(*m.clsid, filter), S_OK);
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(m.pinName, pin.put()), S_OK);
    ComPtr<IUnknown> control;
    EXPECT_EQ(pin->QueryInterface(*m.pinInterface, control.putVoid()), S_OK);
    PIN_DIRECTION direction{};
    pin->QueryDirection(&direction);
    EXPECT_EQ(direction, m.output ? PINDIR_OUTPUT : PINDIR_INPUT);
    ASSERT_EQ(unregisterModule(m.path), S_OK);
    EXPECT_EQ(classServerPath(*m.clsid), "");
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeModule, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.label); });

// Devices the host does not bridge: each is then listed as one ordinary device.
TEST(BridgeHostCreation, RefusesWhatIsNotAMultiInputCard) {
    BridgeRig rig;  // modules registered, test devices on
    ASSERT_TRUE(rig.Ready()) << rig.error;
    const std::string longName(300, 'k');
    struct Case {
        std::string device;
        const char* expected;  // exception class
    } const cases[] = {{"Kavro Test Pattern", "crossbar"}, {"Kavro Still Pattern", "crossbar"}, {longName, "missing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.substr(0, 20));
        TKavroCCTVBridge bridge;
        std::string what = "none";
        try {
            bridge.Create(c.device);
        } catch (const EKavroCCTVCrossBar& e) {
            what = "crossbar";
            EXPECT_STREQ(e.what(), "To nie jest wielokanałowe urządzenie przechwytujące");
        } catch (const EKvDevEnumDevNotFound&) {
            what = "missing";
        }
        EXPECT_EQ(what, c.expected);
        EXPECT_EQ(bridge.ChannelCount(), 0);
        // The name a card would be known by is cut to the short string's 255 characters.
        TShortString name;
        ASSERT_EQ(bridge.GetDeviceName(&name), S_OK);
        EXPECT_EQ(shortStringText(name), c.device.substr(0, 255));
    }
}

}  // namespace
