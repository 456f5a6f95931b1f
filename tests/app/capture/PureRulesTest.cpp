// Rules of the capture engine that need no graph: tag names, letterboxing, zoom steps, device
// names, file names and the camera-control cache.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "app/capture/TCameraControl.h"
#include "app/capture/TGraphBuilderCallback.h"
#include "app/capture/uKvDevices.h"
#include "app/capture/uKvDib.h"
#include "app/capture/uKvRecordingName.h"
#include "app/capture/uKvTagName.h"
#include "app/capture/uKvVideoGeometry.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/MediaTypes.h"

// Feeds fixed inputs to small helpers and compares the answers with exact values, so no filter
// graph or real camera is started. The tests share no state and can run in any order. Where a
// helper has to talk to something outside itself, the test supplies that side: a fake COM camera
// that counts writes, a lambda that names a filter's maker, or a lambda that says which file names
// are taken. The bitmap tests build their input in memory with packedDib and put, then read back
// the file header and the decoded image.
TEST(TagName, TableAndUnknownIdentifiers) {
    // The last two classes have no short name, so the result is built from the GUID itself, in
    // braces and upper case. CLSID_VideoRendererDefault is one of them although
    // CLSID_VideoRenderer has a name.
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
    // Rectangles are left, top, width, height. In the first row 400 / (4/3) = 300 high, which
    // leaves (400 - 300) / 2 = 50 above. The last row has no height and must come back unchanged;
    // fitting it by the aspect would make the width 0 too.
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
    // The full picture has no room to move or zoom out, and 'A' is not a zoom key. An empty result
    // means "nothing to do" in each case.
    EXPECT_FALSE(digitalZoomStep(VK_LEFT, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep(VK_UP, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep(VK_SUBTRACT, 640, 480, full));
    EXPECT_FALSE(digitalZoomStep('A', 640, 480, full));
    TKvRect r = full;
    int applied = 0;
    // The loop ends only when a step is refused, so without a lower size limit this test would not
    // finish.
    while (auto next = digitalZoomStep(VK_ADD, 640, 480, r)) {
        r = *next;
        ++applied;
    }
    // 26 steps take 640 x 480 down to 224 x 168, on average 16 x 12 a step, which keeps 4:3. The
    // rectangle stays centred: (640 - 224) / 2 = 208 and (480 - 168) / 2 = 156.
    EXPECT_EQ(applied, 26);
    EXPECT_EQ(r, (TKvRect{208, 156, 224, 168}));
    // The number pad's 4 moves left like an arrow key, by 8 pixels: 208 - 8 = 200. The step
    // returns a new rectangle and leaves r alone, so the move down below also starts from top 156
    // and gives 164.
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
    // Each name joins the list before the next is asked for. The first stays bare and numbering
    // starts at 2.
    for (int i = 0; i < 3; ++i) seen.append(QString::fromStdString(uniqueDeviceName("X", seen)));
    EXPECT_EQ(seen, (QStringList{"X", "X #No.2", "X #No.3"}));
    // An ending after "#No." that is not a number is dropped before numbering, so the result is
    // not "Cam #No.abc #No.2".
    EXPECT_EQ(uniqueDeviceName("Cam #No.abc", {"Cam #No.abc"}), "Cam #No.2");
    // An item is quoted when it holds a space, a quote or a comma, and a quote inside it is
    // doubled. An equals sign or a colon alone needs no quoting.
    EXPECT_EQ(commaText({"a=b", "My Cam=test:x", "q\"t=p", "c,d=e"}), "a=b,\"My Cam=test:x\",\"q\"\"t=p\",\"c,d=e\"");
}

TEST(RecordingName, PatternJoinAndTakenName) {
    const QDateTime t(QDate(2024, 5, 5), QTime(14, 7, 9));
    EXPECT_EQ(recordingStem(3, t), "2024-05-05-[Kamera_3]-14-07-09");
    // The callback answers whether a path is already taken. Here nothing is, so the opening second
    // is used as it stands.
    EXPECT_EQ(recordingFileName("/rec", 2, t, [](const std::string&) { return false; }),
              "/rec/2024-05-05-[Kamera_2]-14-07-09.wmv");
    // Exactly one slash must stand at the join, whether the folder, the file name or both bring
    // one.
    EXPECT_EQ(joinRecordingPath("/rec/", "/a.wmv"), "/rec/a.wmv");
    EXPECT_EQ(joinRecordingPath("/rec/", "a.wmv"), "/rec/a.wmv");
    // The name of the second just closed is taken: the next free second is used.
    EXPECT_EQ(recordingFileName("/rec", 2, t,
                                [](const std::string& p) { return p == "/rec/2024-05-05-[Kamera_2]-14-07-09.wmv"; }),
              "/rec/2024-05-05-[Kamera_2]-14-07-10.wmv");
}

// Camera and opening time read back from a name, as the repair after a crash stamps files.
TEST(RecordingName, ParsedBackFromThePath) {
    const struct {
        const char* path;
        bool ok;
        int camera;
        const char* time;
    } cases[] = {
        {"/rec/2024-05-05-[Kamera_2]-14-07-09.wmv", true, 2, "2024-05-05T14:07:09"},
        {"2024-12-31-[Kamera_9]-23-59-59.wmv", true, 9, "2024-12-31T23:59:59"},
        {"/a/b/2024-05-05-[Kamera_12]-00-00-00.WMV", true, 12, "2024-05-05T00:00:00"},
        {"/rec/2024-02-30-[Kamera_2]-14-07-09.wmv", false, 0, ""},  // no such day
        {"/rec/2024-05-05-[Kamera_2]-25-07-09.wmv", false, 0, ""},  // no such hour
        {"/rec/2024-05-05-[Kamera_]-14-07-09.wmv", false, 0, ""},
        {"/rec/notes.wmv", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int camera = 0;
        QDateTime time;
        ASSERT_EQ(parseRecordingFileName(c.path, &camera, &time), c.ok);
        // Rejected names have no camera or time to compare; the zero and empty text in their rows
        // are only fillers.
        if (!c.ok) continue;
        EXPECT_EQ(camera, c.camera);
        EXPECT_EQ(time.toString(Qt::ISODate), QString::fromUtf8(c.time));
        // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name
        // is kept.
        const std::string name = std::string(c.path).substr(std::string(c.path).rfind('/') + 1);
        EXPECT_EQ(recordingStem(camera, time), name.substr(0, name.size() - 4)) << "made again from the parsed values";
    }
}

namespace {

// A camera with pan (step 5), zoom (step 0, as some drivers report) and no tilt.
class FakeCameraControl : public CUnknown, public IAMCameraControl {
public:
    FakeCameraControl() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast picks the IAMCameraControl part of the object; with two base classes a plain
        // this could point at the wrong table of methods.
        if (riid == IID_IAMCameraControl) return getInterface(static_cast<IAMCameraControl*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetRange(long p, long* min, long* max, long* step, long* def, long* caps) override {
        // The comma operator runs the assignments in order and returns the last operand, S_OK.
        if (p == CameraControl_Pan) return *min = -100, *max = 100, *step = 5, *def = 0, *caps = 3, S_OK;
        if (p == CameraControl_Zoom) return *min = 0, *max = 10, *step = 0, *def = 0, *caps = 2, S_OK;
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT Set(long p, long value, long flags) override {
        // Counts the writes that reach the camera, which lets the test tell a call answered by the
        // control from one passed on.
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
    // 12 falls on the step multiple 10, which the camera already holds with the manual flag 2. The
    // control answers S_FALSE and sends nothing.
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, 12, false), S_FALSE);  // 10 manual again
    EXPECT_EQ(fake->sets, 0);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, 17, false), S_OK);
    EXPECT_EQ(fake->last.value, 15);
    EXPECT_EQ(fake->last.flags, 2);
    // The last argument asks for automatic mode: flag 1 instead of 2. Negative values round the
    // same way, -17 to -15.
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Pan, -17, true), S_OK);
    EXPECT_EQ(fake->last.value, -15);
    EXPECT_EQ(fake->last.flags, 1);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Tilt, 5, false), E_NOTIMPL);
    EXPECT_EQ(control.SetCameraProperty(CameraControl_Zoom, 5, false), E_NOTIMPL);  // step 0: no division
    // Only the writes of 15 and -15 arrived; the repeated value and both unsupported properties
    // were stopped before the camera.
    EXPECT_EQ(fake->sets, 2);
}

TEST(GraphBuilderCallback, MakersAllowedAndCache) {
    int lookups = 0;
    // The lambda holds lookups by reference, so the counter is declared first and outlives the
    // callback.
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
    // AVIDec gets the fallback maker, which is not on the allowed list. Asking twice shows that a
    // refusal is cached as well as a permission.
    EXPECT_EQ(callback->VerdictFor(CLSID_AVIDec), E_ACCESSDENIED);
    EXPECT_EQ(callback->VerdictFor(CLSID_AVIDec), E_ACCESSDENIED);
    EXPECT_EQ(lookups, 4);  // the second question for a class is answered from the cache
}

namespace {

// A packed DIB: header, `extra` bytes after it (masks or colours), then the pixel rows.
std::vector<uint8_t> packedDib(const BITMAPINFOHEADER& header, const std::vector<uint8_t>& extra,
                               const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> dib(sizeof header);
    std::memcpy(dib.data(), &header, sizeof header);
    dib.insert(dib.end(), extra.begin(), extra.end());
    dib.insert(dib.end(), pixels.begin(), pixels.end());
    return dib;
}

// Appends the value's bytes as they lie in memory, so T decides how many are written: 4 for a
// mask, 2 for a 16-bit pixel. T must be a plain, trivially copyable type.
template <class T>
void put(std::vector<uint8_t>& out, T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

}  // namespace

TEST(Dib, Rgb565BitfieldsPixelsStartAfterTheMasks) {
    // 2x2, bottom-up: the bottom row red, blue; the top row green, white.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 16;
    header.biCompression = BI_BITFIELDS;
    // Two rows of 2 pixels x 2 bytes. Each row is 4 bytes, already the multiple of four a DIB
    // requires, so no padding is added.
    header.biSizeImage = 8;
    std::vector<uint8_t> masks;
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) put(masks, mask);
    std::vector<uint8_t> pixels;
    for (uint16_t pixel : {0xF800, 0x001F, 0x07E0, 0xFFFF}) put(pixels, uint16_t(pixel));
    const std::vector<uint8_t> dib = packedDib(header, masks, pixels);

    const QByteArray file = dibToBitmapFile(dib.data(), dib.size());
    ASSERT_EQ(file.size(), qsizetype(14 + dib.size()));
    BITMAPFILEHEADER fileHeader;
    std::memcpy(&fileHeader, file.constData(), sizeof fileHeader);
    EXPECT_EQ(fileHeader.bfType, 0x4D42);
    // File header, info header and three 4-byte masks: 66. An offset of 54 would make a reader
    // take the masks for pixels.
    EXPECT_EQ(fileHeader.bfOffBits, 14u + 40u + 12u);
    EXPECT_EQ(fileHeader.bfSize, uint32_t(file.size()));

    const QImage image = dibTo24BitImage(dib.data(), dib.size());
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // 5 and 6 bits widen to 8 within one step of the narrower field.
    auto near = [](QRgb got, int r, int g, int b) {
        return std::abs(qRed(got) - r) < 8 && std::abs(qGreen(got) - g) < 8 && std::abs(qBlue(got) - b) < 8;
    };
    // QImage counts rows from the top while the DIB stores the bottom row first, so the first
    // stored pixel, red, is at (0, 1).
    EXPECT_TRUE(near(image.pixel(0, 1), 255, 0, 0)) << std::hex << image.pixel(0, 1);
    EXPECT_TRUE(near(image.pixel(1, 1), 0, 0, 255)) << std::hex << image.pixel(1, 1);
    EXPECT_TRUE(near(image.pixel(0, 0), 0, 255, 0)) << std::hex << image.pixel(0, 0);
    EXPECT_TRUE(near(image.pixel(1, 0), 255, 255, 255)) << std::hex << image.pixel(1, 0);
}

TEST(Dib, OffsetsOfPlainAndPalettedDibs) {
    struct Case {
        uint16_t bits;
        uint32_t compression, coloursUsed;
        uint32_t expectedOffset;
    };
    // 54 is the 14-byte file header plus the 40-byte info header. With 8 bits a palette of 4-byte
    // entries follows, and a colour count of 0 means all 256: 54 + 1024 = 1078. With 16 colours it
    // is 54 + 64 = 118.
    const Case cases[] = {
        {24, BI_RGB, 0, 54},
        {32, BI_RGB, 0, 54},
        {8, BI_RGB, 0, 54 + 4 * 256},
        {8, BI_RGB, 16, 54 + 4 * 16},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 4;
        header.biHeight = 1;
        header.biPlanes = 1;
        header.biBitCount = c.bits;
        header.biCompression = c.compression;
        header.biClrUsed = c.coloursUsed;
        // Enough for the widest row here, 4 pixels at 32 bits; the narrower formats use only part
        // of the 16 bytes.
        header.biSizeImage = 16;
        const std::vector<uint8_t> dib =
            packedDib(header, std::vector<uint8_t>(c.expectedOffset - 54, 0), std::vector<uint8_t>(16, 0x80));
        const QByteArray file = dibToBitmapFile(dib.data(), dib.size());
        BITMAPFILEHEADER fileHeader;
        // Stops the test before the copy below could read past the end of a short or empty result.
        ASSERT_GE(file.size(), qsizetype(sizeof fileHeader));
        std::memcpy(&fileHeader, file.constData(), sizeof fileHeader);
        EXPECT_EQ(fileHeader.bfOffBits, c.expectedOffset) << c.bits << " bits, " << c.coloursUsed << " colours";
        EXPECT_FALSE(dibTo24BitImage(dib.data(), dib.size()).isNull()) << c.bits << " bits";
    }
}
