// How far behind an RTSP camera the network camera source delivers its picture. The suite's
// RTSP camera shows a grey level that steps with the wall clock every 250 ms (rtsp_server.py
// --pattern clock); each step's first delivered sample is stamped on arrival and compared with
// the step's start. The figures are printed; the test holds the delivery within a generous bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/TKavroCCTVNSF.h"
#include "filters/netcam/TKavroCCTVNSF_Pin.h"
#include "platform/media/MediaType.h"
#include "tests/support/FilterHarness.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int64_t kStepMs = 250, kLevels = 16;

int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The level a delivered 24-bit sample shows at its centre, or -1 when it is not one of them.
int levelOf(const std::vector<BYTE>& data) {
    const size_t stride = (size_t(kWidth) * 3 + 3) & ~size_t(3);
    if (data.size() < stride * kHeight) return -1;
    const int grey = data[size_t(kHeight / 2) * stride + size_t(kWidth / 2) * 3 + 1];
    const int level = (grey - 16 + 7) / 14;
    return level >= 0 && level < kLevels && std::abs(16 + 14 * level - grey) <= 4 ? level : -1;
}

// When the step showing `level` last began at or before `at`.
int64_t stepStart(int level, int64_t at) {
    const int64_t step = at / kStepMs;
    return (step - ((step % kLevels) - level + kLevels) % kLevels) * kStepMs;
}

}  // namespace

TEST(RtspLatency, TheSourceDeliversEachPictureSoonAfterTheCameraMadeIt) {
    RtspCamera camera({"--pattern", "clock", "--codec", "h264", "--size", "320x240", "--fps", "25"});
    HRESULT hr = S_OK;
    auto* nsf = static_cast<TKavroCCTVNSF*>(TKavroCCTVNSF::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(nsf));
    const TShortString url = makeShortString(camera.url()), none = makeShortString("");
    TShortString error{};
    ASSERT_EQ(filter.as<IKavroCCTVNSF>()->SetSettings(&url, &none, &none, 0, &error), S_OK) << shortStringText(error);
    CMediaType rate = makeRgbVideoType(kWidth, kHeight, 24, 400000);  // 25 a second
    ASSERT_EQ(ComPtr<IPin>(nsf->pin()).as<IAMStreamConfig>()->SetFormat(&rate), S_OK);
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    // The steps are read from 24-bit samples.
    sink->pin()->accept = [](const CMediaType& t) { return *t.Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : E_INVALIDARG; };
    ASSERT_EQ(nsf->pin()->Connect(sink->pin(), nullptr), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), filter.get()}), S_OK);

    // Samples are stamped as they arrive (the list is watched every millisecond).
    std::vector<int64_t> delays;
    size_t seen = 0;
    int previous = -1;
    const int64_t end = wallMs() + 10000;
    while (wallMs() < end) {
        const size_t count = sink->pin()->receivedCount();
        if (count == seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const int64_t arrived = wallMs();
        const auto received = sink->pin()->received();
        for (; seen < count; ++seen) {
            const int level = levelOf(received[seen].data);
            // A step counts when it follows the one before: the first one seen may be late-joined.
            if (level >= 0 && previous >= 0 && level == (previous + 1) % kLevels)
                delays.push_back(arrived - stepStart(level, arrived));
            if (level >= 0) previous = level;
        }
    }
    stopAll({sink.get(), filter.get()});
    // Connected pins hold each other's filters: disconnected, the camera goes with the test.
    sink->pin()->Disconnect();
    nsf->pin()->Disconnect();

    ASSERT_GE(delays.size(), 20u) << "steps seen in 10 s (four a second)";
    std::sort(delays.begin(), delays.end());
    const int64_t median = delays[delays.size() / 2], worst = delays.back();
    std::printf("RTSP picture delivered behind the camera: median %lld ms, best %lld ms, worst %lld ms (%zu steps)\n",
                (long long)median, (long long)delays.front(), (long long)worst, delays.size());
    EXPECT_LT(median, 2000);  // the steps tell delays apart up to 4 s
}
