// System device enumerator: provider devices first, then registered filters of the category;
// the category list; an empty category.
#include <gtest/gtest.h>

#include <atomic>

#include "GraphTestFilters.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/Moniker.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// Drives the system device enumerator through COM, using categories of its own so that real
// devices cannot change the counts. Devices come from a provider callback and filters from the
// filter mapper; list() walks a category's monikers and copies their properties, and the tests
// then bind some of them to see which object they make. Providers are registered outside the
// fixture, so the test that adds one ends by replacing it with an empty one.
KAVRO_DS_GUID(CATEGORY_DEV, 0x7E57DE70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x01);
KAVRO_DS_GUID(CATEGORY_EMPTY, 0x7E57DE70, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x02);

// Counts how often a device's factory has run. It is shared by the whole program, so a test
// compares it with a value taken earlier instead of with a fixed number.
std::atomic<int> opened{0};

// Builds a device entry whose factory makes a new TestSource on each call and adds the reference
// that the caller then owns.
DeviceEntry device(const char* name, const char* path) {
    return {name, path, CLSID_TestSource, [](IBaseFilter** f) {
                ++opened;
                *f = new TestSource(SUBTYPE_A);
                (*f)->AddRef();
                return S_OK;
            }};
}

// Keeps the moniker beside the copied strings, so an item can still be bound after the enumeration
// has ended.
struct Listed {
    std::string name, path, clsid;
    ComPtr<IMoniker> moniker;
};

std::vector<Listed> list(REFCLSID category, HRESULT* result = nullptr) {
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(createInstance(CLSID_SystemDeviceEnum, devEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    const HRESULT h = devEnum->CreateClassEnumerator(category, e.put(), 0);
    if (result) *result = h;
    std::vector<Listed> out;
    IMoniker* m = nullptr;
    ULONG got = 0;
    // An empty category gives no enumerator, so e is tested first and the list comes back empty.
    while (e && e->Next(1, &m, &got) == S_OK) {
        // Takes over the reference Next returned; it also keeps m alive while its properties are
        // read below.
        ComPtr<IMoniker> mk = ComPtr<IMoniker>::attach(m);
        out.push_back(
            {monikerProperty(m, "FriendlyName"), monikerProperty(m, "DevicePath"), monikerProperty(m, "CLSID"), mk});
    }
    return out;
}

class DeviceEnumTest : public ::testing::Test {
protected:
    TestFolders folders_;
};

}  // namespace

TEST_F(DeviceEnumTest, ProviderDevicesComeFirstThenRegisteredFilters) {
    registerDeviceProvider(CATEGORY_DEV, "test-cams", [] {
        return std::vector<DeviceEntry>{device("USB Camera  ", "usb-0000:00:14.0-1"), device("USB Camera  ", "usb-2")};
    });
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(createInstance(CLSID_FilterMapper2, mapper), S_OK);
    // Version 2 with no pins. MERIT_DO_NOT_USE keeps a filter out of automatic graph building but
    // not out of its category's list.
    REGFILTER2 rf{2, MERIT_DO_NOT_USE, 0, nullptr};
    ASSERT_EQ(mapper->RegisterFilter(CLSID_TestConvAB, "Kavro Network Camera", nullptr, &CATEGORY_DEV, nullptr, &rf),
              S_OK);

    const auto items = list(CATEGORY_DEV);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "USB Camera  ");  // as the device reports it
    EXPECT_EQ(items[0].path, "usb-0000:00:14.0-1");
    EXPECT_EQ(items[0].clsid, guidToString(CLSID_TestSource));
    EXPECT_EQ(items[1].path, "usb-2");
    EXPECT_EQ(items[2].name, "Kavro Network Camera");
    EXPECT_EQ(items[2].path, "");  // registered filters have no device path
    EXPECT_EQ(items[2].clsid, guidToString(CLSID_TestConvAB));

    // Taken after listing, so the difference of one below counts just the binding of the second
    // device.
    const int before = opened;
    ComPtr<IBaseFilter> cam;
    ASSERT_EQ(items[1].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, cam.putVoid()), S_OK);
    EXPECT_EQ(opened, before + 1);
    EXPECT_EQ(classOf(cam.get()), CLSID_TestSource);
    ComPtr<IBaseFilter> net;
    ASSERT_EQ(items[2].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, net.putVoid()), S_OK);
    EXPECT_EQ(classOf(net.get()), CLSID_TestConvAB);

    // A provider registered again under its name replaces the old one; the list is made anew.
    registerDeviceProvider(CATEGORY_DEV, "test-cams", [] { return std::vector<DeviceEntry>{device("Only", "usb-9")}; });
    const auto again = list(CATEGORY_DEV);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].name, "Only");
    registerDeviceProvider(CATEGORY_DEV, "test-cams", [] { return std::vector<DeviceEntry>{}; });
}

TEST_F(DeviceEnumTest, EmptyCategoryGivesSFalseAndNoEnumerator) {
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(createInstance(CLSID_SystemDeviceEnum, devEnum), S_OK);
    // Starts as a non-null value that is never followed, so the null check passes only if the call
    // itself clears the pointer.
    IEnumMoniker* e = reinterpret_cast<IEnumMoniker*>(0x1);
    EXPECT_EQ(devEnum->CreateClassEnumerator(CATEGORY_EMPTY, &e, 0), S_FALSE);
    EXPECT_EQ(e, nullptr);
}

TEST_F(DeviceEnumTest, CategoriesListCreatedCategories) {
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(createInstance(CLSID_FilterMapper2, mapper), S_OK);
    ASSERT_EQ(mapper->CreateCategory(CATEGORY_EMPTY, MERIT_NORMAL, "Kategoria testowa"), S_OK);
    // Starts as a failure, so S_OK below must come from the call.
    HRESULT h = E_FAIL;
    const auto cats = list(CLSID_ActiveMovieCategories, &h);
    EXPECT_EQ(h, S_OK);
    auto find = [&](const GUID& g) {
        for (auto& c : cats)
            if (c.clsid == guidToString(g)) return c.name;
        return std::string("(absent)");
    };
    EXPECT_EQ(find(CATEGORY_EMPTY), "Kategoria testowa");
    EXPECT_EQ(find(CLSID_VideoInputDeviceCategory), "Video Capture Sources");
    ComPtr<IBaseFilter> none;
    // These monikers stand for categories, not filters, so asking one for a filter has to fail.
    for (auto& c : cats)
        EXPECT_TRUE(FAILED(c.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, none.putVoid())));
}
