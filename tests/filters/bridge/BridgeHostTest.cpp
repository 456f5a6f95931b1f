// The host with its sources and sink over the synthetic four-input card, with small camera graphs
// that check every frame: the shared graph's life, the card's stalls, and a stress run (also built
// under ThreadSanitizer) that starts and stops cameras at random.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "BridgeRig.h"
#include "platform/com/Registry.h"
#include "platform/media/filters/TestDvrSource.h"

namespace {

class BridgeHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Ready()) << rig_.error; }
    BridgeRig rig_;
};

TEST_F(BridgeHost, OffersOneSourcePerInputAndTheCardsName) {
    EXPECT_EQ(rig_.host->ChannelCount(), 4);
    TShortString name;
    ASSERT_EQ(rig_.host->GetDeviceName(&name), S_OK);
    EXPECT_EQ(shortStringText(name), "Kavro Test DVR");
    EXPECT_FALSE(rig_.host->GraphRunning());
}

TEST_F(BridgeHost, StoppingOneCameraKeepsTheOtherChannelsRunning) {
    std::vector<CheckedCamera> cameras;
    for (int i = 0; i < 4; ++i) {
        cameras.push_back(rig_.MakeCamera(i));
        ASSERT_TRUE(cameras.back().graph) << i;
        ASSERT_EQ(cameras.back().control->Run(), S_OK) << i;
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(BridgeRig::WaitForFrames(cameras[size_t(i)], 3, 30000)) << i;
    ASSERT_EQ(cameras[1].control->Stop(), S_OK);
    EXPECT_TRUE(rig_.host->GraphRunning());
    const long before[] = {cameras[0].good(), cameras[2].good(), cameras[3].good()};
    EXPECT_TRUE(BridgeRig::WaitForFrames(cameras[0], before[0] + 5, 30000));
    EXPECT_TRUE(BridgeRig::WaitForFrames(cameras[2], before[1] + 5, 30000));
    EXPECT_TRUE(BridgeRig::WaitForFrames(cameras[3], before[2] + 5, 30000));
    // The last one out stops the card's graph.
    for (int i : {0, 2, 3}) EXPECT_EQ(cameras[size_t(i)].control->Stop(), S_OK);
    EXPECT_FALSE(rig_.host->GraphRunning());
    for (const auto& c : cameras) {
        EXPECT_EQ(c.checker->pin()->torn.load(), 0);
        EXPECT_EQ(c.checker->pin()->wrongInput.load(), 0);
    }
}

TEST_F(BridgeHost, ACameraOnAStalledCardStopsPromptly) {
    ComPtr<IBaseFilter> device;
    ASSERT_EQ(rig_.host->GetDevice(device.put()), S_OK);
    auto* card = dynamic_cast<CTestDvrSource*>(device.get());
    ASSERT_NE(card, nullptr);
    CheckedCamera camera = rig_.MakeCamera(2);
    ASSERT_TRUE(camera.graph);
    ASSERT_EQ(camera.control->Run(), S_OK);
    ASSERT_TRUE(BridgeRig::WaitForFrames(camera, 2, 30000));
    card->SetStalled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The fill loop waits for a frame that never comes; a stop must still end it.
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] { camera.control->Stop(); });
    stopper.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A bound, not a speed measure: without the stop request the camera would wait for ever.
    EXPECT_LT(took.count(), 10000);
    std::printf("stop of a camera on a stalled card took %lld ms\n", static_cast<long long>(took.count()));
    card->SetStalled(false);
    EXPECT_FALSE(rig_.host->GraphRunning());
}

TEST_F(BridgeHost, StressFourChannelsStartedAndStoppedAtRandom) {
    std::vector<CheckedCamera> cameras;
    for (int i = 0; i < 4; ++i) {
        cameras.push_back(rig_.MakeCamera(i));
        ASSERT_TRUE(cameras.back().graph) << i;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::thread> threads;
    std::atomic<int> failedRuns{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 random(unsigned(1234 + i));
            bool running = false;
            while (std::chrono::steady_clock::now() < end) {
                if (random() % 3 != 0 || !running) {
                    if (FAILED(cameras[size_t(i)].control->Run())) ++failedRuns;
                    running = true;
                } else {
                    cameras[size_t(i)].control->Stop();
                    running = false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
            }
            cameras[size_t(i)].control->Stop();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failedRuns.load(), 0);
    EXPECT_FALSE(rig_.host->GraphRunning());
    for (int i = 0; i < 4; ++i) {
        const FrameCheckPin* pin = cameras[size_t(i)].checker->pin();
        std::printf("camera %d: %ld whole frames, %ld torn, %ld of another input\n", i, pin->good.load(),
                    pin->torn.load(), pin->wrongInput.load());
        EXPECT_GT(pin->good.load(), 0) << i;
        EXPECT_EQ(pin->torn.load(), 0) << i;
        EXPECT_EQ(pin->wrongInput.load(), 0) << i;
    }
}

}  // namespace

namespace {

// The switch delay is read from the user hive each time the card's graph starts.
TEST_F(BridgeHost, ReadsTheSwitchDelayOfTheCardAtEachStart) {
    struct Case {
        const char* name;
        std::optional<uint32_t> stored;
        int32_t used;
    } const cases[] = {{"Missing", std::nullopt, 0}, {"Forty", 40u, 40}, {"BeyondTheDialogsLimit", 100000u, 2000}};
    CheckedCamera camera = rig_.MakeCamera(0);
    ASSERT_TRUE(camera.graph);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            registry::setDword(RegHive::User, kRegKeyDvrSwitchDelay, "Kavro Test DVR", *c.stored);
        else
            registry::deleteValue(RegHive::User, kRegKeyDvrSwitchDelay, "Kavro Test DVR");
        ASSERT_EQ(camera.control->Run(), S_OK);
        EXPECT_EQ(rig_.host->SwitchDelay(), c.used);
        EXPECT_TRUE(BridgeRig::WaitForFrames(camera, camera.good() + 2, 30000));
        camera.control->Stop();
    }
}

}  // namespace

namespace {

// While the card's graph is stopped a source has nothing to deliver, and delivers nothing (no
// stale buffer without time stamps); when the graph runs again its frames come back.
TEST_F(BridgeHost, DeliversNothingWhileTheCardsGraphIsStopped) {
    CheckedCamera camera = rig_.MakeCamera(1);
    ASSERT_TRUE(camera.graph);
    ASSERT_EQ(camera.control->Run(), S_OK);
    ASSERT_TRUE(BridgeRig::WaitForFrames(camera, 3, 30000));
    ASSERT_EQ(rig_.host->Stop(), S_OK);
    EXPECT_FALSE(rig_.host->GraphRunning());
    auto delivered = [&] {
        const FrameCheckPin* pin = camera.checker->pin();
        return pin->good.load() + pin->torn.load() + pin->wrongInput.load();
    };
    const long stopped = delivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // fifteen polls of the fill loop
    EXPECT_EQ(delivered(), stopped);
    ASSERT_EQ(rig_.host->Run(1), S_OK);
    EXPECT_TRUE(BridgeRig::WaitForFrames(camera, camera.good() + 3, 30000));
    EXPECT_EQ(camera.checker->pin()->torn.load(), 0);
    camera.control->Stop();
    EXPECT_FALSE(rig_.host->GraphRunning());
}

// put_TVFormat is handed to the card (this one has no analog decoder and says so); the other
// decoder methods are not offered.
TEST_F(BridgeHost, TvStandardGoesToTheCard) {
    ComPtr<IAMAnalogVideoDecoder> decoder;
    ASSERT_EQ(rig_.host->ChannelSource(0).as(decoder), S_OK);
    EXPECT_EQ(decoder->put_TVFormat(AnalogVideo_PAL_B), E_NOINTERFACE);
    long standard = 0;
    EXPECT_EQ(decoder->get_TVFormat(&standard), E_NOTIMPL);
}

}  // namespace
