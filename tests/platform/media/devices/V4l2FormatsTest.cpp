// Formats of recorded V4L2 devices through IAMStreamConfig: the capabilities a USB webcam and an
// analog card offer, SetFormat round trips, the choice of frame rate and refused requests.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>
#include <vector>

#include "RecordedFilter.h"
#include "platform/media/filters/FrameConverter.h"

namespace {

struct Cap {
    GUID subtype;
    int32_t minW, minH, maxW, maxH, granX, granY;
    REFERENCE_TIME minInterval, maxInterval;
};

std::vector<Cap> capsOf(IAMStreamConfig* config) {
    int count = 0, size = 0;
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(size, 128);
    std::vector<Cap> out;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        EXPECT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        if (!mt) continue;
        out.push_back({mt->subtype, caps.MinOutputSize.cx, caps.MinOutputSize.cy, caps.MaxOutputSize.cx,
                       caps.MaxOutputSize.cy, caps.OutputGranularityX, caps.OutputGranularityY, caps.MinFrameInterval,
                       caps.MaxFrameInterval});
        EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
        deleteMediaType(mt);
    }
    return out;
}

// A request for a size, subtype and frame interval, built as the capture engine builds it: the
// capability's type with the size and interval changed.
CMediaType request(const GUID& subtype, int32_t width, int32_t height, REFERENCE_TIME interval) {
    CMediaType mt;
    makeVideoMediaType(subtype, width, height, interval, &mt);
    return mt;
}

}  // namespace

TEST(V4l2Formats, WebcamCapabilitiesFollowFormatsSizesAndIntervals) {
    RecordedFilter cam("usb-webcam.v4l2");
    const auto caps = capsOf(cam.streamConfig().get());
    // H.264 is not a subtype this filter delivers; YUYV becomes YUY2.
    const std::vector<Cap> expected = {
        {MEDIASUBTYPE_YUY2, 640, 480, 640, 480, 0, 0, 333333, 2000000},
        {MEDIASUBTYPE_YUY2, 320, 240, 320, 240, 0, 0, 333333, 333333},
        {MEDIASUBTYPE_YUY2, 160, 120, 160, 120, 0, 0, 333333, 666667},
        {MEDIASUBTYPE_MJPG, 1280, 720, 1280, 720, 0, 0, 333333, 666667},
        {MEDIASUBTYPE_MJPG, 640, 480, 640, 480, 0, 0, 333333, 333333},
    };
    ASSERT_EQ(caps.size(), expected.size());
    for (size_t i = 0; i < caps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(caps[i].subtype, expected[i].subtype);
        EXPECT_EQ(caps[i].minW, expected[i].minW);
        EXPECT_EQ(caps[i].minH, expected[i].minH);
        EXPECT_EQ(caps[i].maxW, expected[i].maxW);
        EXPECT_EQ(caps[i].maxH, expected[i].maxH);
        EXPECT_EQ(caps[i].granX, expected[i].granX);
        EXPECT_EQ(caps[i].granY, expected[i].granY);
        EXPECT_EQ(caps[i].minInterval, expected[i].minInterval);
        EXPECT_EQ(caps[i].maxInterval, expected[i].maxInterval);
    }
}

TEST(V4l2Formats, CurrentFormatIsTheDevicesOwnAndRoundTrips) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto config = cam.streamConfig();
    CMediaType now = currentFormat(config.get());
    ASSERT_TRUE(now.videoInfo());
    EXPECT_EQ(now.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(now.videoInfo()->bmiHeader.biWidth, 640);
    EXPECT_EQ(now.videoInfo()->bmiHeader.biHeight, 480);
    EXPECT_EQ(now.videoInfo()->bmiHeader.biCompression, makeFourCC('Y', 'U', 'Y', '2'));
    EXPECT_EQ(now.videoInfo()->AvgTimePerFrame, 333333);

    CMediaType wanted = request(MEDIASUBTYPE_MJPG, 1280, 720, 666667);
    ASSERT_EQ(config->SetFormat(&wanted), S_OK);
    CMediaType got = currentFormat(config.get());
    EXPECT_EQ(got.subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(got.videoInfo()->bmiHeader.biWidth, 1280);
    EXPECT_EQ(got.videoInfo()->bmiHeader.biHeight, 720);
    EXPECT_EQ(got.videoInfo()->AvgTimePerFrame, 666667);
    // The node itself is told only when streaming starts.
    EXPECT_EQ(cam.device->calls(VIDIOC_S_FMT), 0);
}

TEST(V4l2Formats, FrameRateIsSnappedInsideTheRangeAndRefusedOutside) {
    struct Case {
        int32_t width, height;
        REFERENCE_TIME requested;
        HRESULT result;
        REFERENCE_TIME chosen;
    } const cases[] = {
        {640, 480, 333333, S_OK, 333333},                // 30 fps as listed
        {640, 480, 666667, S_OK, 666667},                // 15 fps as listed
        {640, 480, 400000, S_OK, 333333},                // 25 fps: nearest listed is 30
        {640, 480, 1800000, S_OK, 2000000},              // 5.5 fps: nearest is 5
        {640, 480, 0, S_OK, 333333},                     // 0 keeps the current interval
        {640, 480, 3000000, VFW_E_INVALIDMEDIATYPE, 0},  // slower than the slowest (5 fps)
        {320, 240, 400000, VFW_E_INVALIDMEDIATYPE, 0},   // only 30 fps at this size
        {320, 240, 200000, VFW_E_INVALIDMEDIATYPE, 0},   // faster than the fastest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " @" << c.requested);
        RecordedFilter cam("usb-webcam.v4l2");
        auto config = cam.streamConfig();
        CMediaType wanted = request(MEDIASUBTYPE_YUY2, c.width, c.height, c.requested);
        EXPECT_EQ(config->SetFormat(&wanted), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(currentFormat(config.get()).videoInfo()->AvgTimePerFrame, c.chosen);
        }
    }
}

TEST(V4l2Formats, UnsupportedRequestsGiveInvalidMediaType) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto config = cam.streamConfig();
    const CMediaType before = currentFormat(config.get());
    CMediaType size = request(MEDIASUBTYPE_YUY2, 800, 600, 333333);  // no such size
    CMediaType subtype = request(MEDIASUBTYPE_RGB32, 640, 480, 333333);
    CMediaType uyvy = request(MEDIASUBTYPE_UYVY, 640, 480, 333333);  // a subtype of another device
    CMediaType audio = makePcmAudioType(44100, 1, 16);
    EXPECT_EQ(config->SetFormat(&size), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(&subtype), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(&uyvy), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(&audio), VFW_E_INVALIDMEDIATYPE);
    EXPECT_TRUE(currentFormat(config.get()) == before);
    // The pin negotiates the same way.
    ComPtr<IPin> pin;
    cam.filter->FindPin("Capture", pin.put());
    EXPECT_NE(pin->QueryAccept(&size), S_OK);
    CMediaType good = request(MEDIASUBTYPE_YUY2, 160, 120, 666667);
    EXPECT_EQ(pin->QueryAccept(&good), S_OK);
}

TEST(V4l2Formats, AnalogCardOffersTheScalerRangeAtTheStandardsFrameRate) {
    RecordedFilter card("pci-dvr4.v4l2");
    auto config = card.streamConfig();
    auto caps = capsOf(config.get());
    ASSERT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps[0].subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(caps[1].subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(caps[2].subtype, MEDIASUBTYPE_UYVY);
    for (const auto& c : caps) {
        EXPECT_EQ(c.minW, 48);
        EXPECT_EQ(c.minH, 32);
        EXPECT_EQ(c.maxW, 768);
        EXPECT_EQ(c.maxH, 576);
        EXPECT_EQ(c.granX, 2);
        EXPECT_EQ(c.granY, 2);
        EXPECT_EQ(c.minInterval, 400000);  // PAL
        EXPECT_EQ(c.maxInterval, 400000);
    }
    // Any even size in range, e.g. the 4:3 walk of the capture engine.
    CMediaType size = request(MEDIASUBTYPE_YUY2, 384, 288, 400000);
    EXPECT_EQ(config->SetFormat(&size), S_OK);
    CMediaType odd = request(MEDIASUBTYPE_YUY2, 385, 288, 400000);
    EXPECT_EQ(config->SetFormat(&odd), VFW_E_INVALIDMEDIATYPE);
    CMediaType ntscRate = request(MEDIASUBTYPE_YUY2, 384, 288, 333667);
    EXPECT_EQ(config->SetFormat(&ntscRate), VFW_E_INVALIDMEDIATYPE);

    // Switching to NTSC changes the frame period the card offers.
    auto decoder = card.as<IAMAnalogVideoDecoder>();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
    caps = capsOf(config.get());
    ASSERT_FALSE(caps.empty());
    EXPECT_EQ(caps[0].minInterval, 333667);
    EXPECT_EQ(config->SetFormat(&ntscRate), S_OK);
}
