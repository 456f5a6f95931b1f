// Streaming from V4L2 devices: recorded devices replayed through the seam (frame layouts, time
// stamps, a device that vanishes, a busy device), the frame copy itself, and a real camera at
// /dev/video0 where there is one.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cstring>

#include "RecordedFilter.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/SystemClock.h"
#include "platform/media/devices/V4l2FrameCopy.h"
#include "platform/media/devices/V4l2Kernel.h"
#include "platform/media/devices/V4l2Provider.h"
#include "platform/media/filters/FrameConverter.h"
#include "tests/support/FilterHarness.h"

namespace {

// The capture filter connected to a recording sink in a stand-in graph, with the system clock.
struct CaptureRig {
    // The filter under test, shared with the test that built it: the rig only takes a reference.
    ComPtr<IBaseFilter> source;
    ComPtr<TestEventGraph> graph{new TestEventGraph};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink};
    // One clock serves both filters, and run() reads it for the start time, so stamps and start
    // share one time base.
    ComPtr<IReferenceClock> clock;
    CMediaType connected;

    // Wires source to sink but doesn't assert: gtest's fatal ASSERT macros can't be used in a
    // constructor. The test checks connectResult itself before going on. A null type leaves the
    // choice of format to the two pins.
    explicit CaptureRig(IBaseFilter* filter, const AM_MEDIA_TYPE* type = nullptr) : source(filter) {
        graph->AddFilter(source.get(), "Video Capture");
        graph->AddFilter(sink.get(), "Sink");
        createInstance(CLSID_SystemClock, clock);
        source->SetSyncSource(clock.get());
        sink->SetSyncSource(clock.get());
        ComPtr<IPin> out = findPin(source.get(), "Capture");
        connectResult = out->Connect(findPin(sink.get(), "In").get(), type);
        // What the pins agreed on, which the tests compare with the format they set or with the
        // device's own.
        out->ConnectionMediaType(&connected);
    }
    // Stops before taking the filters out of the graph, so a test that leaves early through a
    // failed ASSERT or a skip still ends its streaming. Tests that have already stopped simply
    // stop twice.
    ~CaptureRig() {
        stop();
        graph->RemoveFilter(source.get());
        graph->RemoveFilter(sink.get());
    }
    // The clock's present time becomes the zero point of stream time, which is why the tests can
    // expect starts from 0 upwards. The sink is listed ahead of the source, the same order that
    // stop() and the busy test use.
    HRESULT run() {
        REFERENCE_TIME now = 0;
        clock->GetTime(&now);
        return runAll({sink.get(), source.get()}, now);
    }
    HRESULT stop() { return stopAll({sink.get(), source.get()}); }

    // Holds a failure until Connect has answered.
    HRESULT connectResult = E_FAIL;
};

// Full video type for SetFormat; the interval is in units of 100 ns, so 333333 is about 30 fps.
CMediaType videoType(const GUID& subtype, int32_t w, int32_t h, REFERENCE_TIME interval) {
    CMediaType mt;
    makeVideoMediaType(subtype, w, h, interval, &mt);
    return mt;
}

}  // namespace

TEST(V4l2Streaming, FramesArriveInTheConnectionFormatWithStreamTimes) {
    RecordedFilter cam("usb-webcam.v4l2");
    CMediaType wanted = videoType(MEDIASUBTYPE_YUY2, 320, 240, 333333);
    // The format is set before the rig connects. The rig passes no type, so the connection has to
    // pick up 320x240 from the stream configuration instead of the device's own 640x480.
    ASSERT_EQ(cam.streamConfig()->SetFormat(&wanted), S_OK);
    CaptureRig rig(cam.filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    EXPECT_EQ(rig.connected.subtype, MEDIASUBTYPE_YUY2);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.sink->pin()->waitForSamples(5));
    ASSERT_EQ(rig.stop(), S_OK);
    EXPECT_FALSE(cam.device->streaming());
    // One start and one stop for the whole run: setting the format and connecting must not start
    // the device, and stopping must not leave it streaming.
    EXPECT_EQ(cam.device->calls(VIDIOC_STREAMON), 1);
    EXPECT_EQ(cam.device->calls(VIDIOC_STREAMOFF), 1);

    // A copy made after the stop, so the list can't grow while it is checked.
    const auto got = rig.sink->pin()->received();
    // Lies below the first permitted start, 0, so the first frame passes the order check too.
    REFERENCE_TIME last = -1;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // A YUY2 line is 320 * 2 = 640 bytes, so byte 0 opens row 0 and byte 640 opens row 1. The
        // cast of their difference to 8 bits keeps it right across a wrap: 0 - 255 still gives 1.
        ASSERT_EQ(got[i].data.size(), 320u * 240 * 2);
        // Every row of frame n holds row + n; the rows of one frame differ by one.
        EXPECT_EQ(uint8_t(got[i].data[640] - got[i].data[0]), 1);
        EXPECT_TRUE(got[i].hasTime);
        EXPECT_GE(got[i].start, 0);
        EXPECT_GE(got[i].start, last);
        // Each sample lasts one frame interval of the connection, whatever the gap to the next
        // start.
        EXPECT_EQ(got[i].stop - got[i].start, 333333);
        EXPECT_TRUE(got[i].syncPoint);
        // Only the first sample after the start is marked as a break in the stream.
        EXPECT_EQ(got[i].discontinuity, i == 0);
        last = got[i].start;
    }
}

TEST(V4l2Streaming, RgbArrivesAsBottomUpBgrAndPaddedLinesAreDropped) {
    // The grabber writes top-down RGB3 lines padded by 16 bytes; pixel (x, y) = R y, G x, B frame.
    RecordedFilter grabber("usb-grabber-rgb.v4l2");
    // No SetFormat and no type here: the device's current format decides the connection.
    CaptureRig rig(grabber.filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    ASSERT_EQ(rig.connected.subtype, MEDIASUBTYPE_RGB24);
    // In an RGB media type a positive height means the bottom line comes first in memory, so the
    // device's top-down lines have to be flipped.
    ASSERT_GT(rig.connected.videoInfo()->bmiHeader.biHeight, 0);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.sink->pin()->waitForSamples(2));
    rig.stop();
    const auto frame = rig.sink->pin()->received().front().data;
    // A line is 64 * 3 = 192 bytes, already a multiple of 4, so the DIB line has no padding of its
    // own and the 16 bytes from the device must be gone.
    ASSERT_EQ(frame.size(), 64u * 3 * 48);
    // Blue carries the frame number, read from the first pixel, so the test doesn't depend on
    // which frame arrives first.
    const uint8_t n = frame[0];
    // Steps of 21 visit columns 0, 21, 42 and 63, so both edges of each line are covered. Row 0 in
    // memory must show red 47, the device's last line, and row 47 must show red 0.
    for (int row = 0; row < 48; ++row)
        for (int x = 0; x < 64; x += 21) {
            const uint8_t* p = frame.data() + row * 64 * 3 + x * 3;
            ASSERT_EQ(p[0], n) << row << "," << x;                  // blue
            ASSERT_EQ(p[1], uint8_t(x)) << row << "," << x;         // green
            ASSERT_EQ(p[2], uint8_t(47 - row)) << row << "," << x;  // red: the bottom line first
        }
}

TEST(V4l2Streaming, PlanarFramesLoseTheirLinePadding) {
    for (const GUID& subtype : {MEDIASUBTYPE_NV12, MEDIASUBTYPE_I420}) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_NV12 ? "NV12" : "I420");
        RecordedFilter grabber("usb-grabber-rgb.v4l2");
        CMediaType wanted = videoType(subtype, 64, 48, 400000);
        ASSERT_EQ(grabber.streamConfig()->SetFormat(&wanted), S_OK);
        CaptureRig rig(grabber.filter.get());
        ASSERT_EQ(rig.connectResult, S_OK);
        ASSERT_EQ(rig.run(), S_OK);
        ASSERT_TRUE(rig.sink->pin()->waitForSamples(1));
        rig.stop();
        const auto frame = rig.sink->pin()->received().front().data;
        // Luma takes 64 * 48 = 3072 bytes and chroma half of that again, 4608 in all. A frame that
        // kept its padding would be longer.
        ASSERT_EQ(frame.size(), 64u * 48 * 3 / 2);
        const uint8_t n = frame[0];
        // Every luma byte of line y is y + n: the padding (0xEE) of the device's lines is gone.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(frame[size_t(y) * 64 + size_t(x)], uint8_t(y + n)) << x << "," << y;
        if (subtype == MEDIASUBTYPE_NV12) {
            EXPECT_EQ(frame[64 * 48], uint8_t(48 + n));
        }
    }
}

TEST(V4l2Streaming, MjpegFramesKeepTheirOwnLength) {
    RecordedFilter cam("usb-webcam.v4l2");
    CMediaType wanted = videoType(MEDIASUBTYPE_MJPG, 640, 480, 333333);
    ASSERT_EQ(cam.streamConfig()->SetFormat(&wanted), S_OK);
    CaptureRig rig(cam.filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    ASSERT_EQ(rig.run(), S_OK);
    // Eight frames in a row run through all seven lengths, 100 to 106, so a fixed sample size
    // would be noticed.
    ASSERT_TRUE(rig.sink->pin()->waitForSamples(8));
    rig.stop();
    for (const auto& s : rig.sink->pin()->received()) {
        // The bounds come before the indexing below, so bytes 0 to 2 exist when they are read.
        // Frame 8, for example, is filled with 8 and is 100 + 8 % 7 = 101 bytes long.
        ASSERT_GE(s.data.size(), 100u);
        ASSERT_LE(s.data.size(), 106u);
        EXPECT_EQ(s.data[0], 0xFF);
        EXPECT_EQ(s.data[1], 0xD8);
        // The recorded frame n is n % 7 bytes longer than 100 and filled with n.
        EXPECT_EQ(s.data.size(), 100u + s.data[2] % 7);
    }
}

TEST(V4l2Streaming, AVanishedDeviceEndsTheStreamWithAnErrorEvent) {
    RecordedFilter cam("usb-webcam.v4l2");
    // Set before the rig connects, so the loss falls in the middle of streaming while connecting
    // and starting still succeed.
    cam.device->vanishAfter(3);
    CaptureRig rig(cam.filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.graph->waitForEvent(EC_ERRORABORT));
    // The sink must get an end of stream besides the graph's event; otherwise a downstream filter
    // would wait for frames that never come.
    EXPECT_TRUE(rig.sink->pin()->waitForEndOfStream());
    const auto events = rig.graph->events();
    const auto abort =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.code == EC_ERRORABORT; });
    ASSERT_NE(abort, events.end());
    // Event parameters are wider than an HRESULT, so the value is narrowed back before it is
    // compared.
    EXPECT_EQ(HRESULT(abort->param1), HRESULT_DEVICE_NOT_CONNECTED);
    // An upper bound only: the device gives three frames before it goes, and the sink need not
    // have received all of them.
    EXPECT_LE(rig.sink->pin()->receivedCount(), 3u);
    // Stopping has to work on a device that is already gone.
    EXPECT_EQ(rig.stop(), S_OK);
}

TEST(V4l2Streaming, ABusyDeviceFailsThePauseWithAClearError) {
    RecordedFilter cam("usb-webcam.v4l2");
    // Busy from before the connection: connecting must still succeed, and the error appears when
    // the filters pause.
    cam.device->setBusy(true);
    CaptureRig rig(cam.filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    const HRESULT hr = pauseAll({rig.sink.get(), rig.source.get()});
    EXPECT_EQ(hr, HRESULT_DEVICE_BUSY);
    EXPECT_EQ(hresultText(hr), "Żądany zasób jest w użyciu.");
    // Brings both filters back to stopped after the half-done pause, so that the second attempt
    // starts from a known state.
    rig.stop();
    // Once the other program lets go, the device streams again.
    cam.device->setBusy(false);
    ASSERT_EQ(rig.run(), S_OK);
    EXPECT_TRUE(rig.sink->pin()->waitForSamples(1));
}

TEST(V4l2FrameCopy, LayoutsOfEveryPixelFormat) {
    // A 4x2 frame; source lines padded to `stride`.
    struct Case {
        uint32_t fourcc;
        // Bytes from one source line to the next, padding included. MJPEG has no lines and passes
        // 0.
        uint32_t stride;
        std::vector<uint8_t> src;
        // The packed result. Its size is also the exact count the copy must report: 4 * 2 * 2 = 16
        // for YUYV, 24 for the RGB kinds and 12 for the planar ones.
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        // YUYV: 8 bytes per line, padding dropped.
        {V4L2_PIX_FMT_YUYV,
         10,
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0},
         {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}},
        // BGR3: lines flipped, each padded to 12 + 0 bytes (4 * 3 = 12 is a multiple of 4).
        {V4L2_PIX_FMT_BGR24,
         12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
         {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // RGB3: flipped and swapped to BGR.
        {V4L2_PIX_FMT_RGB24,
         12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
         {23, 22, 21, 26, 25, 24, 29, 28, 27, 32, 31, 30, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        // NV12: Y 4x2, UV one line of 4.
        {V4L2_PIX_FMT_NV12,
         6,
         {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 0, 0},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // I420: Y 4x2, U 2x1, V 2x1 (chroma stride half the luma stride).
        {V4L2_PIX_FMT_YUV420,
         6,
         {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 0, 11, 12, 0},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // MJPEG: as it is.
        {V4L2_PIX_FMT_MJPEG, 0, {0xFF, 0xD8, 1, 2, 0xFF, 0xD9}, {0xFF, 0xD8, 1, 2, 0xFF, 0xD9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourcc);
        // Larger than the biggest expected frame, 24 bytes, so the reported count and not the
        // buffer's size must tell where the picture ends.
        std::vector<uint8_t> dst(64, 0xAA);
        size_t written = 0;
        ASSERT_EQ(
            copyV4l2Frame({c.fourcc, 4, 2, c.stride}, c.src.data(), c.src.size(), dst.data(), dst.size(), &written),
            S_OK);
        // Checked before the comparison, which uses the count to cut the destination. The next
        // call then offers one byte less than this count and must be refused.
        ASSERT_EQ(written, c.expected.size());
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + long(written)), c.expected);
        // Too small a destination, too short a source.
        EXPECT_EQ(
            copyV4l2Frame({c.fourcc, 4, 2, c.stride}, c.src.data(), c.src.size(), dst.data(), written - 1, &written),
            VFW_E_BUFFER_OVERFLOW);
        // Three bytes are cut because the last line may end in up to two bytes of padding, whose
        // loss alone leaves the picture whole. For YUYV, 20 - 3 = 17 bytes remain and the picture
        // needs 18. MJPEG is left out: its length is whatever the source holds.
        if (c.fourcc != V4L2_PIX_FMT_MJPEG) {
            EXPECT_EQ(copyV4l2Frame({c.fourcc, 4, 2, c.stride}, c.src.data(), c.src.size() - 3, dst.data(), dst.size(),
                                    &written),
                      VFW_E_BUFFER_UNDERFLOW);
        }
    }
    size_t written = 0;
    uint8_t byte = 0;
    // A compressed format without a layout here is refused as a subtype, not as a buffer that is
    // too small.
    EXPECT_EQ(copyV4l2Frame({V4L2_PIX_FMT_H264, 4, 2, 0}, &byte, 1, &byte, 1, &written), VFW_E_INVALIDSUBTYPE);
}

TEST(V4l2Streaming, RealCameraAtVideo0CapturesFrames) {
    if (access("/dev/video0", F_OK) != 0) GTEST_SKIP() << "no /dev/video0 on this machine";
    auto source = std::make_shared<KernelV4l2DeviceSource>();
    const auto devices = v4l2Devices(source);
    // The device list is searched by the source's own path for the node, since that is the form
    // its entries carry.
    const std::string path = source->devicePath("/dev/video0");
    const auto it =
        std::find_if(devices.begin(), devices.end(), [&](const DeviceEntry& d) { return d.devicePath == path; });
    // A node can exist without being listed as a capture device, so this is a skip and not a
    // failure.
    if (it == devices.end()) GTEST_SKIP() << "/dev/video0 is not a capture node";
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(it->create(filter.put()), S_OK);
    CaptureRig rig(filter.get());
    ASSERT_EQ(rig.connectResult, S_OK);
    const HRESULT run = rig.run();
    // Must precede the ASSERT below: a camera used elsewhere says nothing about this code. The
    // rig's destructor cleans up after the skip.
    if (run == HRESULT_DEVICE_BUSY) GTEST_SKIP() << "/dev/video0 is in use by another program";
    ASSERT_EQ(run, S_OK);
    EXPECT_TRUE(rig.sink->pin()->waitForSamples(3, 15000));
    EXPECT_EQ(rig.stop(), S_OK);
    // What a real camera sees can't be predicted, so only the presence of data is checked.
    for (const auto& s : rig.sink->pin()->received()) EXPECT_FALSE(s.data.empty());
}
