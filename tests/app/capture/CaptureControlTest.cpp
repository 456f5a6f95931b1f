// The capture object's device lookup through the bridge list, the camera keys (pan, tilt, zoom with
// the digital-zoom fallback) and the graph events that restart the camera.
#include "CaptureFixture.h"
#include "app/capture/uKvBridgeList.h"
#include "app/capture/uKvExceptions.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"

namespace {

// A multi-input card "DVR Card" with four channels; each channel's source is a distinct filter.
class FakeBridge : public TKvBridgeHost {
public:
    FakeBridge() {
        for (auto& source : sources_) EXPECT_EQ(createInstance(CLSID_NullRenderer, source), S_OK);
    }
    std::string DeviceName() const override { return "DVR Card"; }
    int ChannelCount() const override { return 4; }
    ComPtr<IBaseFilter> ChannelSource(int channel) override { return sources_[size_t(channel)]; }

    ComPtr<IBaseFilter> sources_[4];
};

// Removes every bridge when the test ends, whatever it asserted.
struct BridgeListGuard {
    ~BridgeListGuard() { clearBridgeList(); }
};

// A pan/tilt/zoom camera remembering its values: pan step 5, zoom step 1 (0..10), tilt not
// supported (as on many webcams).
class PtzCamera : public CUnknown, public IAMCameraControl {
public:
    PtzCamera() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCameraControl) return getInterface(static_cast<IAMCameraControl*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetRange(long p, long* min, long* max, long* step, long* def, long* caps) override {
        if (p == CameraControl_Pan) return *min = -180, *max = 180, *step = 5, *def = 0, *caps = 2, S_OK;
        if (p == CameraControl_Zoom) return *min = 0, *max = 10, *step = 1, *def = 0, *caps = 2, S_OK;
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Set(long p, long value, long) override {
        ++sets;
        if (p == CameraControl_Pan) return pan = value, S_OK;
        if (p == CameraControl_Zoom) return value < 0 || value > 10 ? E_INVALIDARG : (zoom = value, S_OK);
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Get(long p, long* value, long* flags) override {
        *flags = CameraControl_Flags_Manual;
        if (p == CameraControl_Pan) return *value = pan, S_OK;
        if (p == CameraControl_Zoom) return *value = zoom, S_OK;
        return E_PROP_ID_UNSUPPORTED;
    }
    long pan = 10, zoom = 0;
    int sets = 0;
};

TKvRect sourceRect(TKvAsfCap& cap) {
    TKvRect r;
    if (auto video = cap.Graph().as<IBasicVideo>()) video->GetSourcePosition(&r.Left, &r.Top, &r.Width, &r.Height);
    return r;
}

std::vector<std::string> textsSince(const std::vector<LogLine>& all, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].text);
    return out;
}

}  // namespace

TEST_F(CaptureTest, BridgeChannelsAreFoundByNameBeforeOrdinaryDevices) {
    BridgeListGuard guard;
    auto bridge = std::make_shared<FakeBridge>();
    addBridge(bridge);
    auto cap = makeCapture();
    for (const char* name : {"DVR Card #Ch.2", "dvr card #ch.2"}) {
        const TKvDevice device = cap->FindDevice(CLSID_VideoInputDeviceCategory, name);
        EXPECT_EQ(device.Name, name);
        EXPECT_EQ(device.Path, "KvBridge");
        EXPECT_TRUE(isSameObject(device.Filter.get(), bridge->sources_[2].get())) << name;
    }
    EXPECT_TRUE(isSameObject(cap->FindDevice(CLSID_VideoInputDeviceCategory, "DVR Card #Ch.0").Filter.get(),
                             bridge->sources_[0].get()));
    for (const char* missing : {"DVR Card #Ch.9", "DVR Card #Ch.", "DVR Card"}) {
        try {
            cap->FindDevice(CLSID_VideoInputDeviceCategory, missing);
            FAIL() << missing << " found";
        } catch (const EKvDevEnumDevNotFound& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Urządzenie ") + missing + " nie jest podłączone");
        }
    }
    // Ordinary devices are still found while a bridge is listed.
    EXPECT_TRUE(cap->FindDevice(CLSID_VideoInputDeviceCategory, "Kavro Test Pattern").Filter);

    cap->SetVideoDevice("DVR Card #Ch.3");
    EXPECT_TRUE(cap->IsBridgeChannel());
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(cap->FindTaggedFilter(CLSID_VideoInputDeviceCategory, source), S_OK);
    EXPECT_TRUE(isSameObject(source.get(), bridge->sources_[3].get()));
    cap->SetVideoDevice("Kavro Test Pattern");
    EXPECT_FALSE(cap->IsBridgeChannel());
}

TEST_F(CaptureTest, PtzKeysMoveTheCameraOrFallBackToTheDigitalZoom) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "640x480 YUYV", "");
    ComPtr<PtzCamera> camera(new PtzCamera());
    cap->SetCameraControl(std::make_unique<TCameraControl>(ComPtr<IAMCameraControl>(camera.get())));
    cap->SetState(2);
    const TKvRect full{0, 0, 640, 480};
    ASSERT_EQ(sourceRect(*cap), full);

    struct Step {
        bool ptz, fallback;
        int key;
        long pan, zoom;
        TKvRect source;
    };
    const TKvRect zoomed{16, 12, 608, 456};
    const Step steps[] = {
        {true, true, VK_LEFT, 15, 0, full},              // pan + step
        {true, true, VK_NUMPAD6, 10, 0, full},           // pan - step
        {true, true, VK_ADD, 10, 1, full},               // camera zoom
        {true, true, VK_SUBTRACT, 10, 0, full},          // camera zoom back
        {true, true, VK_SUBTRACT, 10, 0, full},          // below the range: fails; digital zoom-out at full
        {false, true, VK_ADD, 10, 0, {8, 6, 624, 468}},  // PTZ off: digital zoom
        {false, true, VK_ADD, 10, 0, zoomed},
        {true, false, VK_DOWN, 10, 0, zoomed},             // no tilt and no fallback: nothing
        {true, true, VK_DOWN, 10, 0, {16, 20, 608, 456}},  // no tilt: the picture moves down instead
        {true, true, VK_LEFT, 15, 0, {16, 20, 608, 456}},  // the camera pans, the picture stays
        {false, true, VK_LEFT, 15, 0, {8, 20, 608, 456}},  // PTZ off: the picture pans, the camera stays
        {true, true, 'A', 15, 0, {8, 20, 608, 456}},       // other keys do nothing
        {true, true, VK_HOME, 0, 0, full},                 // camera defaults, and the digital zoom resets
    };
    int n = 0;
    for (const Step& s : steps) {
        cap->SetCameraPTZ(s.ptz);
        cap->SetDigitalZoomFallback(s.fallback);
        cap->PtzKey(s.key);
        EXPECT_EQ(camera->pan, s.pan) << "step " << n;
        EXPECT_EQ(camera->zoom, s.zoom) << "step " << n;
        const TKvRect r = sourceRect(*cap);
        EXPECT_EQ(r, s.source) << "step " << n << ": " << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
        ++n;
    }
    cap->SetState(0);
}

TEST_F(CaptureTest, VideoDeviceResetRestartsTheGraphIntoANewFile) {
    auto cap = makeCapture(7);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetRecordToFile(true);
    cap->SetOutputFolder(recordingsFolder());
    cap->SetProfileText(storedProfile(0));
    cap->SetState(2);
    ASSERT_EQ(cap->BuildCount(), 1);
    const std::string first = cap->CurrentFileName();
    spinFor(1100);  // the next file opens in a later second

    const size_t before = lines().size();
    cap->HandleGraphEvent(EC_ERRORABORT, LONG_PTR(uint32_t(NS_E_VIDEO_DEVICE_RESET)), 0);
    const auto all = lines();
    const std::vector<std::string> expected = {
        "Nagrywanie przerwane. Kod błędu: 3-C00D002E",
        "Przełączanie nagrywania do nowego pliku po zresetowaniu urządzenia wideo...",
    };
    EXPECT_EQ(textsSince(all, before), expected);
    ASSERT_GE(all.size(), before + 2);
    EXPECT_EQ(all[before].level, 3000);
    EXPECT_EQ(all[before + 1].level, 1000);
    EXPECT_EQ(cap->State(), 2);
    EXPECT_EQ(cap->BuildCount(), 2);
    EXPECT_NE(cap->CurrentFileName(), first);
    EXPECT_TRUE(cap->FileSink());

    // Any other abort code is only logged.
    cap->HandleGraphEvent(EC_ERRORABORT, LONG_PTR(uint32_t(E_FAIL)), 0);
    EXPECT_EQ(lines().back().text, "Nagrywanie przerwane. Kod błędu: 3-80004005");
    EXPECT_EQ(cap->BuildCount(), 2);
    // The new file keeps what it took (a file that no frame reached is removed when it closes).
    ASSERT_TRUE(spinUntil(
        [&] {
            QWORD duration = 0;
            return cap->FileSink() && SUCCEEDED(cap->FileSink()->GetFileDuration(&duration)) && duration > 0;
        },
        10000));
    cap->SetState(0);
    EXPECT_EQ(recordings().size(), 2u);

    // Not recording: the reset is not answered at all.
    cap->SetRecordToFile(false);
    const size_t quiet = lines().size();
    cap->HandleGraphEvent(EC_ERRORABORT, LONG_PTR(uint32_t(NS_E_VIDEO_DEVICE_RESET)), 0);
    EXPECT_EQ(lines().size(), quiet);
    EXPECT_EQ(cap->State(), 0);
}

TEST_F(CaptureTest, BridgeFormatMismatchTakesTheCardsSizeAndRestarts) {
    auto cap = makeCapture(8);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "320x240 YUYV", "");
    cap->SetState(2);
    ASSERT_EQ(cap->GetVideoInfo().biWidth, 320);
    const size_t before = lines().size();
    cap->HandleGraphEvent(EC_BRIDGE_FORMAT_MISMATCH, 640, 480);
    EXPECT_EQ(textsSince(lines(), before),
              std::vector<std::string>{
                  "Dostosowanie formatu wideo do formatu 640x480 ustawionego w innym kanale tej samej karty DVR..."});
    EXPECT_EQ(lines()[before].level, 1000);
    EXPECT_EQ(cap->State(), 2);
    EXPECT_EQ(cap->BuildCount(), 2);
    const BITMAPINFOHEADER info = cap->GetVideoInfo();
    EXPECT_EQ(info.biWidth, 640);
    EXPECT_EQ(std::abs(info.biHeight), 480);
    long w = 0, h = 0;
    ASSERT_EQ(cap->Graph().as<IBasicVideo>()->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // A size the device does not have: the format error comes back and the camera stays stopped.
    EXPECT_THROW(cap->HandleGraphEvent(EC_BRIDGE_FORMAT_MISMATCH, 720, 576), EKvASFInvalidParameter);
    EXPECT_EQ(cap->State(), 0);
}

// The network camera filter reports one loss and one return per episode (its own tests count
// them against a misbehaving server); each becomes one event-log line with the reason in Polish.
TEST_F(CaptureTest, NetworkCameraLossAndReturnBecomeOneLogLineEach) {
    auto cap = makeCapture(7);
    const struct {
        int fault;
        long httpStatus;
        const char* text;
    } cases[] = {
        {kNetcamFaultCredentials, 401,
         "Utracono połączenie z kamerą sieciową: kamera odrzuciła nazwę użytkownika lub hasło (HTTP 401)."},
        {kNetcamFaultNotFound, 404, "Utracono połączenie z kamerą sieciową: pod podanym adresem nie ma obrazu (HTTP 404)."},
        {kNetcamFaultNoAnswer, 0, "Utracono połączenie z kamerą sieciową: kamera nie odpowiada."},
        {kNetcamFaultBadData, 200, "Utracono połączenie z kamerą sieciową: kamera przysyła nieprawidłowe dane (HTTP 200)."},
    };
    for (const auto& c : cases) {
        const size_t before = lines().size();
        cap->HandleGraphEvent(EC_NETCAM_LOST, c.fault, c.httpStatus);
        cap->HandleGraphEvent(EC_NETCAM_RESTORED, 0, 0);
        const auto all = lines();
        ASSERT_EQ(all.size(), before + 2) << c.text;
        EXPECT_EQ(all[before].level, 3000);
        EXPECT_EQ(all[before].text, c.text);
        EXPECT_EQ(all[before + 1].level, 1000);
        EXPECT_EQ(all[before + 1].text, "Przywrócono połączenie z kamerą sieciową.");
    }
}
