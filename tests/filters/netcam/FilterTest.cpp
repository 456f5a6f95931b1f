// The network camera source filter: settings and the registry, formats, interfaces, delivery.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/JpegPicture.h"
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
        // A connected pin and its peer hold each other's filters: without the disconnection the
        // camera, and its worker thread painting pictures, would outlive the test and still run
        // while the process ends.
        if (pin) {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.put())) && peer) peer->Disconnect();
            pin->Disconnect();
        }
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

// A sink that takes only `subtype` (as a downstream filter that knows no other).
ComPtr<TestCaptureSink> sinkTaking(const GUID& subtype) {
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    sink->pin()->accept = [subtype](const CMediaType& t) { return *t.Subtype() == subtype ? S_OK : E_INVALIDARG; };
    return sink;
}

// A delivered sample of the given layout as a 24-bit picture.
TBitmap24 samplePicture(const TestCapturePin::Received& r, int width, int height, TPictureLayout layout) {
    TBitmap24 picture;
    picture.width = width;
    picture.height = height;
    picture.layout = layout;
    picture.pixels.assign(r.data.begin(), r.data.end());
    if (picture.pixels.size() != picture.imageSize()) return {};
    return layout == TPictureLayout::I420 ? i420AsRgb(picture) : picture;
}

GUID connectedSubtype(TKavroCCTVNSF_Pin* pin) { return *pin->CurrentMediaType().Subtype(); }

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
    ASSERT_EQ(camera.pin->GetMediaType(1, &offered), S_OK);  // after I420
    ASSERT_TRUE(offered.videoInfo());
    EXPECT_EQ(offered.videoInfo()->bmiHeader.biWidth, 176);
    EXPECT_EQ(offered.videoInfo()->bmiHeader.biHeight, 144);
    EXPECT_EQ(*offered.Subtype(), MEDIASUBTYPE_RGB24);

    ComPtr<TestCaptureSink> sink = sinkTaking(MEDIASUBTYPE_RGB24);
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
    EXPECT_EQ(camera.pin->GetMediaType(2, &type), VFW_S_NO_MORE_ITEMS);  // I420, RGB24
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
    auto i420 = [](int32_t width, int32_t height, uint16_t bits, int64_t imageSize = -1) {
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biCompression = makeFourCC('I', '4', '2', '0');
        h.biSizeImage = uint32_t(imageSize >= 0 ? imageSize : width * height * bits / 8);
        return makeVideoType(MEDIASUBTYPE_I420, h);
    };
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
        {"i420", i420(320, 240, 12), S_OK},
        {"i420 other width", i420(640, 240, 12), E_INVALIDARG},
        {"i420 other depth", i420(320, 240, 16), E_INVALIDARG},
        {"i420 without its image size", i420(320, 240, 12, 0), E_INVALIDARG},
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

// The streaming thread sleeps until its next slot in one wait; stopping wakes it at once
// instead of after the slot (here ten seconds away) or the longest sleep.
TEST_F(FilterTest, StoppingEndsTheWaitForTheNextSlotAtOnce) {
    storeHeader(deadUrl, 32, 32);
    Camera camera;
    ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
    CMediaType slow = makeRgbVideoType(32, 32, 24, 100000000);  // one frame in 10 s
    ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&slow);
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
    ASSERT_TRUE(sink->pin()->waitForSamples(1));  // the first slot is at the start
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // asleep for the second one
    const auto before = std::chrono::steady_clock::now();
    stopAll({sink.get(), camera.filter.get()});
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(500)) << "the longest sleep is "
                                                     << TKavroCCTVNSF_Pin::kMaxPacingSleepMs << " ms";
    EXPECT_EQ(sink->pin()->receivedCount(), 1u);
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
    ComPtr<TestCaptureSink> sink = sinkTaking(MEDIASUBTYPE_RGB24);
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

// I420 comes first for even sizes; odd sizes offer 24-bit RGB only, and a sink that takes
// anything connects with the first type and gets samples of its size.
TEST_F(FilterTest, OffersI420FirstForEvenSizesAndRgb24AloneForOddOnes) {
    struct Case {
        int32_t width, height;
        bool i420;
    };
    for (const Case& c : {Case{176, 144, true}, Case{175, 144, false}, Case{176, 143, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        storeHeader(deadUrl, c.width, c.height);
        Camera camera;
        ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
        std::vector<GUID> offered;
        CMediaType type;
        for (int position = 0; camera.pin->GetMediaType(position, &type) == S_OK; ++position) {
            offered.push_back(*type.Subtype());
            EXPECT_EQ(camera.pin->CheckMediaType(&type), S_OK);
        }
        const std::vector<GUID> expected =
            c.i420 ? std::vector<GUID>{MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24} : std::vector<GUID>{MEDIASUBTYPE_RGB24};
        EXPECT_EQ(offered, expected);

        ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
        ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
        EXPECT_EQ(connectedSubtype(camera.pin), expected.front());
        ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
        ASSERT_TRUE(sink->pin()->waitForSamples(1));
        stopAll({sink.get(), camera.filter.get()});
        const size_t size = c.i420 ? size_t(c.width) * c.height * 3 / 2 : TBitmap24::strideFor(c.width) * c.height;
        EXPECT_EQ(sink->pin()->received().front().data.size(), size);
    }
}

// A JPEG camera connected with I420 delivers the picture the 24-bit path gives, within the
// tolerance of the two decodes (JpegPictureTest: mean under 1.5 levels, largest 10), for the
// subsampling that decodes straight to planes and for one that goes through 24-bit pixels.
TEST_F(FilterTest, JpegCameraConnectedWithI420DeliversTheSamePicture) {
    for (const int subsampling : {int(TJSAMP_420), int(TJSAMP_444)}) {
        SCOPED_TRACE(subsampling);
        const auto jpeg = makeGradientJpeg(320, 240, subsampling);
        const std::string file = writeFile(folders.root() + "/gradient.jpg", jpeg);
        CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + file + "\"]}}", folders.root());
        TBitmap24 reference;
        TJpegDecoder decoder;
        decoder.decode(jpeg.data(), jpeg.size(), reference);

        Camera camera;
        ASSERT_EQ(camera.set(server.url("/snap.jpg"), "", "", nullptr), S_OK);
        CMediaType fast = makeRgbVideoType(320, 240, 24, 400000);
        ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&fast);
        ComPtr<TestCaptureSink> sink = sinkTaking(MEDIASUBTYPE_I420);
        ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
        ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
        // The placeholder comes first; then the camera's picture.
        TPictureDifference seen{256, 256};
        sink->pin()->waitUntil([&](const std::vector<TestCapturePin::Received>& list) {
            if (list.empty()) return false;
            seen = compareRgb(samplePicture(list.back(), 320, 240, TPictureLayout::I420), reference);
            return seen.mean <= 1.5;
        });
        stopAll({sink.get(), camera.filter.get()});
        TBitmap24 current;  // decoded as I420, not converted on delivery
        ASSERT_TRUE(camera.pin->CopyPicture(current));
        EXPECT_EQ(current.layout, TPictureLayout::I420);
        EXPECT_LE(seen.mean, 1.5);
        EXPECT_LE(seen.largest, 10);
    }
}

// An RTSP camera delivers its pictures in either connection's layout: mostly the ball pattern's
// background (red 0x20, green 0x30, blue 0x40, within the encoder's and the conversion's error).
TEST_F(FilterTest, RtspCameraDeliversEachLayout) {
    RtspCamera rtsp({"--codec", "h264", "--size", "320x240", "--fps", "25"});
    for (const TPictureLayout layout : {TPictureLayout::I420, TPictureLayout::Rgb24}) {
        const bool i420 = layout == TPictureLayout::I420;
        SCOPED_TRACE(i420 ? "I420" : "RGB24");
        Camera camera;
        std::string error;
        ASSERT_EQ(camera.set(rtsp.url(), "", "", &error), S_OK) << error;
        ComPtr<TestCaptureSink> sink = sinkTaking(i420 ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_RGB24);
        ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
        ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
        auto background = [&](const TestCapturePin::Received& r) {
            const TBitmap24 picture = samplePicture(r, 320, 240, layout);
            if (picture.empty()) return 0.0;
            int near = 0;
            for (int y = 0; y < 240; y += 4)
                for (int x = 0; x < 320; x += 4) {
                    const uint32_t rgb = rgbAt(picture, x, y);
                    near += std::abs(int(rgb >> 16) - 0x20) <= 12 && std::abs(int(rgb >> 8 & 0xFF) - 0x30) <= 12 &&
                            std::abs(int(rgb & 0xFF) - 0x40) <= 12;
                }
            return near / (80.0 * 60.0);
        };
        EXPECT_TRUE(sink->pin()->waitUntil([&](const std::vector<TestCapturePin::Received>& list) {
            return !list.empty() && background(list.back()) > 0.6;
        }));
        stopAll({sink.get(), camera.filter.get()});
        EXPECT_EQ(connectedSubtype(camera.pin), i420 ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_RGB24);
        TBitmap24 current;  // made in the connection's layout by the session
        ASSERT_TRUE(camera.pin->CopyPicture(current));
        EXPECT_EQ(current.layout, layout);
    }
}

// The placeholder and the status band reach an I420 connection: blue with white text (a camera
// not reached, started from its stored size), and the band across the camera's red picture when
// the camera goes.
TEST_F(FilterTest, PlaceholderAndStatusBandReachAnI420Connection) {
    // Colours after the round trip through limited range: within a few levels.
    auto close = [](uint32_t rgb, uint32_t want) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 8) return false;
        return true;
    };
    auto at = [](const TestCapturePin::Received& r, int x, int y) {
        const TBitmap24 picture = samplePicture(r, 320, 240, TPictureLayout::I420);
        return picture.empty() ? 0u : rgbAt(picture, x, y);
    };
    {
        storeHeader(deadUrl, 320, 240);
        Camera camera;
        ASSERT_EQ(camera.set(deadUrl, "", "", nullptr), S_OK);
        ComPtr<TestCaptureSink> sink = sinkTaking(MEDIASUBTYPE_I420);
        ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
        ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
        ASSERT_TRUE(sink->pin()->waitForSamples(1));
        stopAll({sink.get(), camera.filter.get()});
        const TBitmap24 placeholder = samplePicture(sink->pin()->received().front(), 320, 240, TPictureLayout::I420);
        ASSERT_FALSE(placeholder.empty());
        EXPECT_TRUE(close(rgbAt(placeholder, 0, 0), 0x0000FF));
        EXPECT_TRUE(close(rgbAt(placeholder, 319, 239), 0x0000FF));
        int light = 0;
        for (int y = 120; y < 120 + pictureTextHeight(); ++y)
            for (int x = 0; x < 320; ++x) light += rgbAt(placeholder, x, y) >> 16 > 160 ? 1 : 0;
        EXPECT_GT(light, 10);
    }
    auto server = std::make_unique<CameraServer>("{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}", folders.root());
    Camera camera;
    ASSERT_EQ(camera.set(server->url("/snap.jpg"), "", "", nullptr), S_OK);
    camera.pin->worker().downloader().setTimeouts({1000, 5000, 1000, 1000});
    CMediaType fast = makeRgbVideoType(320, 240, 24, 400000);
    ComPtr<IPin>(camera.pin).as<IAMStreamConfig>()->SetFormat(&fast);
    ComPtr<TestCaptureSink> sink = sinkTaking(MEDIASUBTYPE_I420);
    ASSERT_EQ(camera.pin->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), camera.filter.get()}), S_OK);
    ASSERT_TRUE(sink->pin()->waitUntil([&](const std::vector<TestCapturePin::Received>& list) {
        return !list.empty() && close(at(list.back(), 160, 120), 0xFF0000);
    }));
    server.reset();
    ASSERT_TRUE(sink->pin()->waitUntil([&](const std::vector<TestCapturePin::Received>& list) {
        return !list.empty() && close(at(list.back(), 0, 120), 0x0000FF) && close(at(list.back(), 0, 10), 0xFF0000);
    }));
    stopAll({sink.get(), camera.filter.get()});
    TBitmap24 current;  // the band went back to the connection's layout
    ASSERT_TRUE(camera.pin->CopyPicture(current));
    EXPECT_EQ(current.layout, TPictureLayout::I420);
}
