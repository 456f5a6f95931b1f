// The module as the program meets it: registered, listed among the video capture devices as
// "Kavro Network Camera", created through its moniker and run in real graphs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NetcamTestSupport.h"
#include "common/KavroCCTVConsts.h"
#include "filters/netcam/TKavroCCTVNSF.h"
#include "filters/netcam/TKavroCCTVNSF_WorkerThread.h"
#include "platform/com/ComRuntime.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

// Yields an empty name when the property bag cannot be bound or has no readable FriendlyName, so
// such a device still appears in the list, only unnamed.
std::string friendlyName(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()))) return {};
    VARIANT v;
    return SUCCEEDED(bag->Read("FriendlyName", &v, nullptr)) ? v.bstrVal : std::string();
}

// The video capture devices listed now, by name.
std::vector<std::pair<std::string, ComPtr<IMoniker>>> videoDevices() {
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(createInstance(CLSID_SystemDeviceEnum, devEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    std::vector<std::pair<std::string, ComPtr<IMoniker>>> out;
    // An empty category is reported as S_FALSE, which is a success code without an enumerator, so
    // the test is for S_OK exactly and not for SUCCEEDED.
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.put(), 0) != S_OK) return out;
    IMoniker* m = nullptr;
    ULONG got = 0;
    while (e->Next(1, &m, &got) == S_OK) {
        // Next hands out each moniker with a reference that the caller owns; it is attached at
        // once so that the loop needs no Release of its own.
        ComPtr<IMoniker> moniker = ComPtr<IMoniker>::attach(m);
        out.emplace_back(friendlyName(m), moniker);
    }
    return out;
}

// A graph "Kavro Network Camera -> Null Renderer" built by the filter graph itself.
struct CameraGraph {
    ComPtr<IGraphBuilder> graph;
    // Plain pointer to the same object as camera, kept for the concrete class's pin() and
    // worker(); use it only while the filter is alive.
    TKavroCCTVNSF* nsf = nullptr;
    ComPtr<IBaseFilter> camera, renderer;

    explicit CameraGraph(const std::string& url) {
        EXPECT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
        HRESULT hr = S_OK;
        nsf = static_cast<TKavroCCTVNSF*>(TKavroCCTVNSF::CreateInstance(nullptr, &hr));
        camera = static_cast<IBaseFilter*>(nsf);
        EXPECT_EQ(createInstance(CLSID_NullRenderer, renderer), S_OK);
        const TShortString u = makeShortString(url), empty = makeShortString("");
        TShortString error;
        EXPECT_EQ(camera.as<IKavroCCTVNSF>()->SetSettings(&u, &empty, &empty, 0, &error), S_OK)
            << shortStringText(error);
        EXPECT_EQ(graph->AddFilter(camera.get(), "-ManIns-NetCam"), S_OK);
        EXPECT_EQ(graph->AddFilter(renderer.get(), "-ManIns-Null"), S_OK);
        // Connect, unlike ConnectDirect, lets the graph put converters between the two pins if
        // they do not agree on a type directly.
        EXPECT_EQ(graph->Connect(findPin(camera.get(), "Capture").get(), findPin(renderer.get(), "In").get()), S_OK);
    }
    // Also runs when a failed ASSERT leaves the test early, so a running graph is stopped before
    // its filters are released.
    ~CameraGraph() { control()->Stop(); }
    ComPtr<IMediaControl> control() { return graph.as<IMediaControl>(); }
    // Progress as counted by this camera's own worker; the tests compare two readings instead of
    // looking at samples.
    uint64_t fetches() { return nsf->pin()->worker().fetchCount(); }
};

// Checks before each sleep, so a condition that already holds returns at once. Otherwise it gives
// up after 400 rounds of 25 ms, about 10 s plus the time spent in the condition itself.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

}  // namespace

// Goes the way an application does: register, enumerate, pick the device by name, bind its
// moniker. The class id and the interfaces are then checked on the object the moniker made, not on
// one created directly. The list is read afresh after unregistering, because monikers from the
// earlier enumeration say nothing about the current state.
TEST(NetcamModule, RegistersAsAVideoCaptureDeviceAndUnregisters) {
    TestFolders folders;
    ASSERT_EQ(registerModule(KAVRO_NETCAM_MODULE_PATH), S_OK) << lastModuleError();
    ComPtr<IMoniker> moniker;
    for (const auto& [name, m] : videoDevices())
        if (name == "Kavro Network Camera") moniker = m;
    ASSERT_TRUE(moniker);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid()), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_KavroCCTVNSF);
    EXPECT_TRUE(filter.as<IKavroCCTVNSF>());
    EXPECT_TRUE(findPin(filter.get(), "Capture"));
    // Let go before the module is unregistered, so that the test no longer holds a filter from it
    // by then.
    filter.reset();

    ASSERT_EQ(unregisterModule(KAVRO_NETCAM_MODULE_PATH), S_OK);
    for (const auto& [name, m] : videoDevices()) EXPECT_NE(name, "Kavro Network Camera");
}

// Runs two graphs in one process, each on its own route, and checks that stopping one leaves the
// other's worker going. Both must have fetched three times first; without that, a second camera
// that never started could not be told from one halted by the stop.
TEST(NetcamModule, SecondCameraKeepsFetchingWhenTheFirstGraphStops) {
    TestFolders folders;
    const std::string a = writeFile(folders.root() + "/a.jpg", makeJpeg(160, 120, 200, 0, 0));
    const std::string b = writeFile(folders.root() + "/b.jpg", makeJpeg(160, 120, 0, 0, 200));
    CameraServer server("{\"/a.jpg\": {\"files\": [\"" + a + "\"]}, \"/b.jpg\": {\"files\": [\"" + b + "\"]}}",
                        folders.root());
    // Declared after the server, so both graphs are destroyed, and thereby stopped, before the
    // server process is killed.
    CameraGraph first(server.url("/a.jpg"));
    CameraGraph second(server.url("/b.jpg"));
    ASSERT_EQ(first.control()->Run(), S_OK);
    ASSERT_EQ(second.control()->Run(), S_OK);
    ASSERT_TRUE(waitFor([&] { return first.fetches() >= 3 && second.fetches() >= 3; }));

    ASSERT_EQ(first.control()->Stop(), S_OK);
    // Both counts are read after Stop has returned. If they are 3 and 5, the second camera must
    // reach 9 within the wait, while the first may show 4 at most.
    const uint64_t firstAtStop = first.fetches();
    const uint64_t secondAtStop = second.fetches();
    EXPECT_TRUE(waitFor([&] { return second.fetches() >= secondAtStop + 4; }));
    // The first worker ends at most the step it was in.
    EXPECT_LE(first.fetches(), firstAtStop + 1);
    ASSERT_EQ(second.control()->Stop(), S_OK);
}
