// The network camera source filter: settings and the registry, formats, interfaces, delivery.
#include <gtest/gtest.h>

#include <cstring>

#include "NetcamTestSupport.h"
#include "filters/netcam/PictureText.h"
#include "filters/netcam/TKavroCCTVNSF.h"
#include "filters/netcam/TKavroCCTVNSF_WorkerThread.h"
#include "platform/com/Registry.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

struct Camera {
    TKavroCCTVNSF* nsf = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<IKavroCCTVNSF> control;
    TKavroCCTVNSF_Pin* pin = nullptr;

    Camera() {
        HRESULT hr = S_OK;
        CUnknown* object = TKavroCCTVNSF::CreateInstance(nullptr, &hr);
        nsf = static_cast<TKavroCCTVNSF*>(object);
        filter = static_cast<IBaseFilter*>(nsf);
        control = filter.as<IKavroCCTVNSF>();
        pin = nsf->pin();
    }
    ~Camera() {
        if (filter) filter->Stop();
    }
    HRESULT set(const std::string& url, const std::string& user, const std::string& password, std::string* error) {
        const TShortString u = makeShortString(url), n = makeShortString(user), p = makeShortString(password);
        TShortString e = makeShortString("not written");
        const HRESULT hr = control->SetSettings(&u, &n, &p, 0, &e);
        if (error) *error = shortStringText(e);
        return hr;
    }
};

std::string keyFor(const std::string& url) { return std::string(kRegKeyNetworkCamera) + url; }

void storeHeader(const std::string& url, int32_t width, int32_t height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    registry::setBinary(RegHive::User, keyFor(url), kRegValueLastBmiHeader, bytes);
}

// A clock that moves `step` on every reading, so that every delivery looks late by the same amount.
class SteppingClock : public CUnknown, public IReferenceClock {
public:
    explicit SteppingClock(REFERENCE_TIME step) : step_(step) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IReferenceClock) return getInterface(static_cast<IReferenceClock*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = now_ += step_;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, CAMEvent*, uintptr_t*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, CAMEvent*, uintptr_t*) override { return E_NOTIMPL; }
    HRESULT Unadvise(uintptr_t) override { return E_NOTIMPL; }

private:
    const REFERENCE_TIME step_;
    std::atomic<REFERENCE_TIME> now_{0};
};

uint32_t sampleRgb(const TestCapturePin::Received& r, int width, int height, int x, int y) {
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const uint8_t* p = r.data.data() + size_t(height - 1 - y) * stride + size_t(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class FilterTest : public ::testing::Test {
protected:
    TestFolders folders;
    std::string red = writeFile(folders.root() + "/red.jpg", makeJpeg(320, 240, 255, 0, 0));
    std::string deadUrl = "http://127.0.0.1:" + std::to_string(freePort()) + "/cam.jpg";
};

}  // namespace

TEST_F(FilterTest, SuccessfulSettingsStoreTheFormatUnderTheUrlsKey) {
    CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}", folders.root());
    Camera camera;
    std::string error;
    ASSERT_EQ(camera.set(server.url("/snap.jpg"), "", "", &error), S_OK) << error;
    EXPECT_EQ(error, "");
    const auto stored = registry::getBinary(RegHive::User, keyFor(server.url("/snap.jpg")), kRegValueLastBmiHeader);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 40u);
    BITMAPINFOHEADER h;
    std::memcpy(&h, stored->data(), sizeof h);
    EXPECT_EQ(h.biWidth, 320);
    EXPECT_EQ(h.biHeight, 240);
    EXPECT_EQ(h.biBitCount, 24);
}

TEST_F(FilterTest, KnownUrlStartsAtOnceWithAPlaceholderOfTheStoredSize) {
    storeHeader(deadUrl, 176, 144);
    Camera camera;
    std::string error;
    ASSERT_EQ(camera.set(deadUrl, "", "", &error), S_OK);  // no network: the host is not there
    EXPECT_EQ(error, "");
    CMediaType offered;
    ASSERT_EQ(camera.pin->GetMediaType(0, &offered), S_OK);
    ASSERT_TRUE(offered.videoInfo());
    EXPECT_EQ(offered.videoInfo()->bmiHeader.biWidth, 176);
    EXPECT_EQ(offered.videoInfo()->bmiHeader.biHeight, 144);
    EXPECT_EQ(*offered.Subtype(), MEDIASUBTYPE_RGB24);

    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
    ASSERT_TRUE(sink->pin()->waitForSamples(1));
    stopAll({sink.get(), camera.filter.get()});
    const auto first = sink->pin()->received().front();
    EXPECT_EQ(first.data.size(), 176u * 3 * 144);
    EXPECT_EQ(sampleRgb(first, 176, 144, 0, 0), 0x0000FFu);  // the blue placeholder
    EXPECT_EQ(sampleRgb(first, 176, 144, 175, 143), 0x0000FFu);
    // White text from the middle row down ("Trwa łączenie..." or the reason across it).
    int light = 0;
    for (int y = 72; y < 72 + pictureTextHeight(); ++y)
        for (int x = 0; x < 176; ++x) light += sampleRgb(first, 176, 144, x, y) >> 16 > 160 ? 1 : 0;
    EXPECT_GT(light, 10);
}

TEST_F(FilterTest, UnreachableCameraFailsWithTheReasonAndLeavesTheRegistryAlone) {
    Camera camera;
    std::string error;
    EXPECT_EQ(camera.set(deadUrl, "", "", &error), E_FAIL);
    EXPECT_EQ(error.rfind("Nie można nawiązać połączenia.", 0), 0u) << error;
    EXPECT_FALSE(registry::keyExists(RegHive::User, keyFor(deadUrl)));
    CMediaType offered;
    EXPECT_EQ(camera.pin->GetMediaType(0, &offered), E_FAIL);  // no picture yet
}

TEST_F(FilterTest, GetSettingsGivesTheUrlWithoutCredentialsAndKeepsMaxBitrate) {
    CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\"], \"auth\": \"joe:Hidden42\"}}", folders.root());
    Camera camera;
    const std::string withCredentials = "http://joe:Hidden42@127.0.0.1:" + std::to_string(server.port()) + "/snap.jpg";
    ASSERT_EQ(camera.set(withCredentials, "", "", nullptr), S_OK);
    for (IKavroCCTVNSF* target : {camera.control.get(), static_cast<IKavroCCTVNSF*>(camera.pin)}) {
        TShortString url, user, password;
        int32_t maxBitrate = 777;
        ASSERT_EQ(target->GetSettings(&url, &user, &password, &maxBitrate), S_OK);
        EXPECT_EQ(shortStringText(url), server.url("/snap.jpg"));
        EXPECT_EQ(shortStringText(user), "joe");
        EXPECT_EQ(shortStringText(password), "Hidden42");
        EXPECT_EQ(maxBitrate, 777);
    }
    const auto keys = registry::subKeys(RegHive::User, "SOFTWARE\\KAVRO Software\\KavroCCTV\\NetworkCamera");
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) EXPECT_EQ(key.find("Hidden42"), std::string::npos) << key;
}

TEST_F(FilterTest, StreamConfigChangesOnlyTheFrameInterval) {
    storeHeader(deadUrl, 320, 240);
    Camera camera;
    ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
    ComPtr<IAMStreamConfig> config = ComPtr<IPin>(camera.pin).as<IAMStreamConfig>();
    ASSERT_TRUE(config);
    CMediaType wanted = makeRgbVideoType(640, 480, 24, 400000);
    EXPECT_EQ(config->SetFormat(&wanted), S_OK);
    AM_MEDIA_TYPE* now = nullptr;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(now->pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->bmiHeader.biWidth, 320);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 320u * 3 * 240);
    EXPECT_EQ(now->lSampleSize, 320u * 3 * 240);
    deleteMediaType(now);

    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);
    VIDEO_STREAM_CONFIG_CAPS caps{};
    AM_MEDIA_TYPE* capType = nullptr;
    ASSERT_EQ(config->GetStreamCaps(0, &capType, reinterpret_cast<BYTE*>(&caps)), S_OK);
    deleteMediaType(capType);
    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    EXPECT_EQ(caps.VideoStandard, 16u);
    EXPECT_EQ(caps.MaxOutputSize.cx, 320);
    EXPECT_EQ(caps.MinCroppingSize.cy, 240);
    EXPECT_EQ(caps.CropGranularityX, 1);
    EXPECT_EQ(caps.OutputGranularityX, 0);
    EXPECT_EQ(caps.MinFrameInterval, 333667);
    EXPECT_EQ(caps.MaxFrameInterval, 640000000);
    EXPECT_EQ(caps.MaxBitsPerSecond, 320 * 720 * 240);
    EXPECT_EQ(config->GetStreamCaps(1, &capType, reinterpret_cast<BYTE*>(&caps)), E_UNEXPECTED);
}

TEST_F(FilterTest, MediaTypesFollowTheCurrentPicture) {
    storeHeader(deadUrl, 320, 240);
    Camera camera;
    CMediaType type;
    EXPECT_EQ(camera.pin->GetMediaType(0, &type), E_FAIL);
    ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
    EXPECT_EQ(camera.pin->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(camera.pin->GetMediaType(-1, &type), E_INVALIDARG);

    CMediaType topDown = makeRgbVideoType(320, -240, 24);
    CMediaType variable = makeRgbVideoType(320, 240, 24);
    variable.SetVariableSize();
    BITMAPINFOHEADER yuy2{};
    yuy2.biSize = sizeof yuy2;
    yuy2.biWidth = 320;
    yuy2.biHeight = 240;
    yuy2.biPlanes = 1;
    yuy2.biBitCount = 16;
    yuy2.biCompression = makeFourCC('Y', 'U', 'Y', '2');
    yuy2.biSizeImage = 320 * 240 * 2;
    struct Case {
        const char* what;
        CMediaType type;
        HRESULT expected;
    };
    const Case cases[] = {
        {"offered", makeRgbVideoType(320, 240, 24), S_OK},
        {"other width", makeRgbVideoType(640, 240, 24), E_INVALIDARG},
        {"other depth", makeRgbVideoType(320, 240, 32), E_INVALIDARG},
        {"top-down", topDown, E_INVALIDARG},
        {"variable size", variable, E_INVALIDARG},
        {"yuy2", makeVideoType(MEDIASUBTYPE_YUY2, yuy2), E_INVALIDARG},
        {"audio", makePcmAudioType(8000, 1, 16), E_INVALIDARG},
    };
    for (const Case& c : cases) EXPECT_EQ(camera.pin->CheckMediaType(&c.type), c.expected) << c.what;
}

TEST_F(FilterTest, OffersCaptureCategoryCameraControlAndItsPropertyPage) {
    Camera camera;
    ComPtr<IKsPropertySet> props = ComPtr<IPin>(camera.pin).as<IKsPropertySet>();
    ASSERT_TRUE(props);
    GUID category{};
    DWORD returned = 0;
    ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_TRUE(ComPtr<IPin>(camera.pin).as<IKavroCCTVNSF>());
    PIN_INFO info{};
    camera.pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_STREQ(info.achName, "Capture");
    EXPECT_EQ(camera.pin->Notify(camera.filter.get(), Quality{}), E_FAIL);

    ComPtr<IAMCameraControl> control = camera.filter.as<IAMCameraControl>();
    ASSERT_TRUE(control);
    for (long property : {long(CameraControl_Pan), long(CameraControl_Tilt)}) {
        long mn = 0, mx = 0, step = 0, def = 9, flags = 0;
        ASSERT_EQ(control->GetRange(property, &mn, &mx, &step, &def, &flags), S_OK);
        EXPECT_EQ(mn, -180);
        EXPECT_EQ(mx, 180);
        EXPECT_EQ(step, 1);
        EXPECT_EQ(def, 0);
        EXPECT_EQ(flags, 3);
    }
    long a, b, c, d, e;
    EXPECT_EQ(control->GetRange(CameraControl_Zoom, &a, &b, &c, &d, &e), E_NOTIMPL);
    EXPECT_EQ(control->Set(CameraControl_Focus, 1, 0), E_NOTIMPL);
    EXPECT_EQ(control->Get(CameraControl_Pan, &a, &b), E_NOTIMPL);

    ComPtr<ISpecifyPropertyPages> pages = camera.filter.as<ISpecifyPropertyPages>();
    ASSERT_TRUE(pages);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_KavroCCTVNSFPropertyPage);
    CoTaskMemFree(list.pElems);
}

TEST_F(FilterTest, DeliversStampedFramesAtTheFrameInterval) {
    storeHeader(deadUrl, 64, 48);
    Camera camera;
    ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
    CMediaType fast = makeRgbVideoType(64, 48, 24, 200000);
    ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&fast);
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
    ASSERT_TRUE(sink->pin()->waitForSamples(5));
    stopAll({sink.get(), camera.filter.get()});
    const auto received = sink->pin()->received();
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(received[i].hasTime);
        EXPECT_EQ(received[i].start, REFERENCE_TIME(i) * 200000);
        EXPECT_EQ(received[i].stop, REFERENCE_TIME(i + 1) * 200000);
        EXPECT_TRUE(received[i].syncPoint);
    }
}

TEST_F(FilterTest, PermanentlyLateDeliverySendsFramesLateOncePerActivation) {
    storeHeader(deadUrl, 32, 32);
    Camera camera;
    ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
    CMediaType oneMs = makeRgbVideoType(32, 32, 24, 10000);
    ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&oneMs);
    ComPtr<SteppingClock> clock{new SteppingClock(30000)};  // 3 ms between readings
    camera.pin->SetPacingClock(clock.get());
    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    graph->AddFilter(camera.filter.get(), "camera");
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);

    for (int activation = 1; activation <= 2; ++activation) {
        const size_t before = sink->pin()->receivedCount();
        ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
        ASSERT_TRUE(sink->pin()->waitForSamples(before + 120));
        stopAll({sink.get(), camera.filter.get()});
        int late = 0;
        for (const auto& e : graph->events()) {
            if (e.code != EC_FRAMES_LATE) continue;
            ++late;
            EXPECT_EQ(e.param1, 1);  // frame interval, ms
            EXPECT_EQ(e.param2, 3);  // elapsed, ms
        }
        EXPECT_EQ(late, activation);
    }
    graph->RemoveFilter(camera.filter.get());
}

TEST_F(FilterTest, LostCameraPaintsTheStatusBandAndFramesKeepFlowing) {
    auto server = std::make_unique<CameraServer>("{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}", folders.root());
    Camera camera;
    ASSERT_EQ(camera.set(server->url("/snap.jpg"), "", "", nullptr), S_OK);
    camera.pin->worker().downloader().setTimeouts({1000, 5000, 1000, 1000});
    CMediaType fast = makeRgbVideoType(320, 240, 24, 400000);
    ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&fast);
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
    auto redPicture = [](const TestCapturePin::Received& r) { return sampleRgb(r, 320, 240, 160, 120) >> 16 > 200; };
    ASSERT_TRUE(sink->pin()->waitUntil(
        [&](const std::vector<TestCapturePin::Received>& list) { return !list.empty() && redPicture(list.back()); }));
    server.reset();
    auto banded = [](const TestCapturePin::Received& r) {
        return sampleRgb(r, 320, 240, 0, 120) == 0x0000FFu && sampleRgb(r, 320, 240, 0, 10) >> 16 > 200;
    };
    ASSERT_TRUE(sink->pin()->waitUntil(
        [&](const std::vector<TestCapturePin::Received>& list) { return !list.empty() && banded(list.back()); }));
    const size_t count = sink->pin()->receivedCount();
    EXPECT_TRUE(sink->pin()->waitForSamples(count + 3));
    stopAll({sink.get(), camera.filter.get()});
    EXPECT_FALSE(camera.pin->worker().statusText().empty());
}
