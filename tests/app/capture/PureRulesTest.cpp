// Rules of the capture engine that need no graph: tag names, letterboxing, zoom steps, device
// names, file names and the camera-control cache.
#include <gtest/gtest.h>

#include <QStringList>
#include <set>

#include "app/capture/TCameraControl.h"
#include "app/capture/TGraphBuilderCallback.h"
#include "app/capture/uKvDevices.h"
#include "app/capture/uKvRecordingName.h"
#include "app/capture/uKvTagName.h"
#include "app/capture/uKvVideoGeometry.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/MediaTypes.h"

TEST(TagName, TableAndUnknownIdentifiers) {
    const std::pair<GUID, const char*> cases[] = {
        {CLSID_VideoInputDeviceCategory, "-ManIns-VS"},
        {CLSID_AudioInputDeviceCategory, "-ManIns-AS"},
        {CLSID_SmartTee, "-ManIns-SmartTee(REMOVE)"},
        {CLSID_InfTee, "-ManIns-InfTee(REMOVE)"},
        {CLSID_WMAsfWriter, "-ManIns-WMVWriter"},
        {CLSID_KavroCCTVVF, "-ManIns-KvCCTTVVF"},
        {CLSID_KavroCCTVAF, "-ManIns-KvCCTTVAF"},
        {CLSID_VideoRenderer, "-ManIns-RENDERER"},
        {CLSID_MjpegDec, "-ManIns-MJPEGDec"},
        {CLSID_VideoRendererDefault, "-ManIns-UNK{6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}"},
        {CLSID_AudioRender, "-ManIns-UNK{E30629D1-27E5-11CE-875D-00608CB78066}"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(TagName(id), name);
}

TEST(Letterbox, CasesRoundHalfToEven) {
    struct Case {
        TKvRect area;
        double aspect;
        TKvRect expected;
    };
    const Case cases[] = {
        {{0, 0, 400, 400}, 640.0 / 480.0, {0, 50, 400, 300}},
        {{0, 0, 800, 300}, 4.0 / 3.0, {200, 0, 400, 300}},
        {{0, 0, 400, 300}, 4.0 / 3.0, {0, 0, 400, 300}},
        // 101 / (4/3) = 75.75 -> 76, top (101-76)/2 = 12.5 -> 12 (half to even)
        {{0, 0, 101, 101}, 4.0 / 3.0, {0, 12, 101, 76}},
        // width 3 x 1.5 = 4.5 -> 4 (half to even), left (10-4)/2 = 3
        {{0, 0, 10, 3}, 1.5, {3, 0, 4, 3}},
        {{0, 0, 10, 0}, 4.0 / 3.0, {0, 0, 10, 0}},
    };
    for (const auto& c : cases) {
        const TKvRect r = letterbox(c.area, c.aspect);
        EXPECT_EQ(r, c.expected) << c.area.Width << "x" << c.area.Height << " -> " << r.Left << "," << r.Top << " "
                                 << r.Width << "x" << r.Height;
    }
}

TEST(DigitalZoom, StepsAndBounds) {
    const TKvRect full{0, 0, 640, 480};
    EXPECT_FALSE(digitalZoomStep(VK_LEFT, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep(VK_UP, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep(VK_SUBTRACT, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep('A', 640, 480, full));
    TKvRect r = full;
    int applied = 0;
    while (auto next = digitalZoomStep(VK_ADD, 640, 480, r)) {
        r = *next;
        ++applied;
    }
    EXPECT_EQ(applied, 26);
    EXPECT_EQ(r, (TKvRect{208, 156, 224, 168}));
    auto moved = digitalZoomStep(VK_NUMPAD4, 640, 480, r);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->Left, 200);
    auto down = digitalZoomStep(VK_DOWN, 640, 480, r);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->Top, 164);
    EXPECT_EQ(digitalZoomStep(VK_HOME, 640, 480, r), full);
    EXPECT_EQ(digitalZoomStep(VK_CLEAR, 640, 480, r), full);
}

TEST(DeviceNames, UniqueNumbering) {
    QStringList seen;
    for (int i = 0; i < 3; ++i) seen.append(QString::fromStdString(uniqueDeviceName("X", seen)));
    EXPECT_EQ(seen, (QStringList{"X", "X #No.2", "X #No.3"}));
    EXPECT_EQ(uniqueDeviceName("Cam #No.abc", {"Cam #No.abc"}), "Cam #No.2");
    EXPECT_EQ(commaText({"a=b", "My Cam=test:x", "q\"t=p", "c,d=e"}), "a=b,\"My Cam=test:x\",\"q\"\"t=p\",\"c,d=e\"");
}

TEST(RecordingName, PatternJoinAndTakenName) {
    const QDateTime t(QDate(2024, 5, 5), QTime(14, 7, 9));
    EXPECT_EQ(recordingStem(3, t), "2024-05-05-[Kamera_3]-14-07-09");
    EXPECT_EQ(recordingFileName("/rec", 2, t, [](const std::string&) { return false; }),
              "/rec/2024-05-05-[Kamera_2]-14-07-09.wmv");
    EXPECT_EQ(joinRecordingPath("/rec/", "/a.wmv"), "/rec/a.wmv");
    EXPECT_EQ(joinRecordingPath("/rec/", "a.wmv"), "/rec/a.wmv");
    // The name of the second just closed is taken: the next free second is used.
    EXPECT_EQ(recordingFileName("/rec", 2, t,
                                [](const std::string& p) { return p == "/rec/2024-05-05-[Kamera_2]-14-07-09.wmv"; }),
              "/rec/2024-05-05-[Kamera_2]-14-07-10.wmv");
}

namespace {

// A camera with pan (step 5), zoom (step 0, as some drivers report) and no tilt.
class FakeCameraControl : public CUnknown, public IAMCameraControl {
public:
    FakeCameraControl() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCameraControl) return getInterface(static_cast<IAMCameraControl*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetRange(long p, long* min, long* max, long* step, long* def, long* caps) override {
        if (p == CameraControl_Pan) return *min = -100, *max = 100, *step = 5, *def = 0, *caps = 3, S_OK;
        if (p == CameraControl_Zoom) return *min = 0, *max = 10, *step = 0, *def = 0, *caps = 2, S_OK;
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Set(long p, long value, long flags) override {
        ++sets;
        last = {p, value, flags};
        return S_OK;
    }
    HRESULT Get(long p, long* value, long* flags) override {
        if (p != CameraControl_Pan) return E_PROP_ID_UNSUPPORTED;
        return *value = 10, *flags = 2, S_OK;
    }
    int sets = 0;
    struct {
        long prop, value, flags;
    } last{};
};

}  // namespace

TEST(CameraControl, RoundingCacheAndUnsupported) {
    ComPtr<FakeCameraControl> fake(new FakeCameraControl());
    TCameraControl control{ComPtr<IAMCameraControl>(fake.get())};
    EXPECT_EQ(control.GetCameraProperty(CameraControl_Pan).Step, 5);
    EXPECT_EQ(control.GetCameraProperty(CameraControl_Pan).Value, 10);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, 12, false), S_FALSE);  // 10 manual again
    EXPECT_EQ(fake->sets, 0);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, 17, false), S_OK);
    EXPECT_EQ(fake->last.value, 15);
    EXPECT_EQ(fake->last.flags, 2);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, -17, true), S_OK);
    EXPECT_EQ(fake->last.value, -15);
    EXPECT_EQ(fake->last.flags, 1);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Tilt, 5, false), E_NOTIMPL);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Zoom, 5, false), E_NOTIMPL);  // step 0: no division
    EXPECT_EQ(fake->sets, 2);
}

TEST(GraphBuilderCallback, MakersAllowedAndCache) {
    int lookups = 0;
    ComPtr<TGraphBuilderCallback> callback(new TGraphBuilderCallback([&](const CLSID& id) -> std::string {
        ++lookups;
        if (id == CLSID_Colour) return "Linux";
        if (id == CLSID_KavroCCTVVF) return "Kavro Software";
        if (id == CLSID_MjpegDec) return "Microsoft Corporation";
        return "Other Codec Pack Ltd";
    }));
    EXPECT_EQ(callback->VerdictFor(CLSID_Colour), S_OK);
    EXPECT_EQ(callback->VerdictFor(CLSID_KavroCCTVVF), S_OK);
    EXPECT_EQ(callback->VerdictFor(CLSID_MjpegDec), S_OK);
    EXPECT_EQ(callback->VerdictFor(CLSID_AVIDec), E_ACCESSDENIED);
    EXPECT_EQ(callback->VerdictFor(CLSID_AVIDec), E_ACCESSDENIED);
    EXPECT_EQ(lookups, 4);  // the second question for a class is answered from the cache
}
