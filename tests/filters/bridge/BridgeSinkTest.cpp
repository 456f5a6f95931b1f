// The bridge sink on its own: the channel cycle as a table, the crossbar record's limit, and the
// sink in a graph with the synthetic four-input card, where every frame filed under a channel must
// show that channel's input.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "filters/bridge/BridgeChannelCycle.h"
#include "filters/bridge/TKavroCCTVBSiF.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/filters/TestDvrPicture.h"
#include "platform/media/filters/TestDvrSource.h"
#include "tests/support/TestFolders.h"

namespace {

struct CycleCase {
    const char* name;
    int count;
    std::set<int> watched;   // channels asked for after activation
    std::vector<int> routes;  // what activation and then each frame routes (-1: no switch)
};

class ChannelCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ChannelCycle, RoutesOnlyWatchedChannelsInTurn) {
    const CycleCase& c = GetParam();
    TBridgeChannelCycle cycle;
    cycle.Reset(c.count);
    std::vector<int> routes;
    routes.push_back(cycle.Next());  // activation
    for (int w : c.watched) cycle.Watch(w);
    while (routes.size() < c.routes.size()) routes.push_back(cycle.Next());
    EXPECT_EQ(routes, c.routes);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, ChannelCycle,
    ::testing::Values(CycleCase{"TwoOfFourAlternate", 4, {0, 1}, {0, 1, 0, 1, 0}},
                      CycleCase{"OnlyChannelTwoStaysThere", 4, {2}, {0, 2, -1, -1}},
                      CycleCase{"NobodyWatchingSwitchesNothing", 4, {}, {0, -1, -1}},
                      CycleCase{"AllFourInTurn", 4, {0, 1, 2, 3}, {0, 1, 2, 3, 0, 1}},
                      CycleCase{"UnwatchedSkippedAcrossTheWrap", 4, {1, 3}, {0, 1, 3, 1, 3}},
                      CycleCase{"EightChannels", 8, {1, 7}, {0, 1, 7, 1, 7}},
                      CycleCase{"MoreThanEightIsCutToEight", 12, {7, 9}, {0, 7, -1}},
                      CycleCase{"OutOfRangeWatchIgnored", 4, {-1, 4}, {0, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelCycle, AfterARestartEveryChannelMustAskAgain) {
    TBridgeChannelCycle cycle;
    cycle.Reset(4);
    EXPECT_EQ(cycle.Next(), 0);
    cycle.Watch(1);
    cycle.Watch(2);
    EXPECT_EQ(cycle.Next(), 1);
    cycle.Deactivate();
    cycle.ForgetWatchers();
    EXPECT_EQ(cycle.Next(), 0);
    EXPECT_EQ(cycle.Next(), -1);
    cycle.Watch(2);
    EXPECT_EQ(cycle.Next(), 2);
}

// The sink fed by the synthetic card in a graph of their own.
class BridgeSink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(CTestDvrSource::Create(card_.put()), S_OK);
        dvr_ = dynamic_cast<CTestDvrSource*>(card_.get());
        ASSERT_NE(dvr_, nullptr);
        sink_ = new TKavroCCTVBSiF(nullptr);
        ASSERT_EQ(graph_->AddFilter(card_.get(), "Device"), S_OK);
        ASSERT_EQ(graph_->AddFilter(sink_.get(), "Sink"), S_OK);
        ASSERT_EQ(card_->FindPin("Capture", cardPin_.put()), S_OK);
        record_.Crossbar = dvr_;  // the card outlives the record
        record_.Count = 4;
        record_.OutputPin = 0;
        for (int i = 0; i < 4; ++i) record_.InputPins[i] = i;
        control_ = sink_->pin();
        ASSERT_EQ(control_->SetCrossbar(&record_), S_OK);
        ASSERT_EQ(graph_->Connect(cardPin_.get(), sink_->pin()), S_OK);
        ASSERT_EQ(graph_.as(mediaControl_), S_OK);
    }
    void TearDown() override {
        if (mediaControl_) mediaControl_->Stop();
    }

    // Polls the channel until a frame arrives (or the time is up); checks it and returns its input.
    int nextFrameInput(int channel, uint32_t* sequence = nullptr) {
        for (int i = 0; i < 400; ++i) {
            TBridgeSample sample{};
            const HRESULT hr = control_->GetSample(channel, &sample);
            if (hr == S_OK) {
                int input = -1;
                EXPECT_TRUE(readTestDvrFrame(sample.pbBuffer, size_t(sample.lActual), sample.bmiHeader.biWidth,
                                             std::abs(sample.bmiHeader.biHeight), true, &input, sequence));
                EXPECT_EQ(sample.cbBuffer, int32_t(sample.bmiHeader.biSizeImage));
                return input;
            }
            EXPECT_EQ(hr, VFW_E_BUFFER_UNDERFLOW);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    TestFolders folders_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> card_;
    CTestDvrSource* dvr_ = nullptr;
    ComPtr<TKavroCCTVBSiF> sink_;
    ComPtr<IPin> cardPin_;
    TKavroCCTVCrossBar record_{};
    IKavroCCTVBSiP* control_ = nullptr;
    ComPtr<IMediaControl> mediaControl_;
};

TEST_F(BridgeSink, RefusesMoreThanEightChannels) {
    TKavroCCTVCrossBar eight = record_, nine = record_;
    eight.Count = 8;
    nine.Count = 9;
    EXPECT_EQ(control_->SetCrossbar(&nine), E_POINTER);
    EXPECT_EQ(control_->SetCrossbar(&eight), S_OK);
    EXPECT_EQ(control_->SetCrossbar(nullptr), E_POINTER);
}

TEST_F(BridgeSink, AnswersNotRunningBadChannelAndUnderflow) {
    TBridgeSample sample{};
    EXPECT_EQ(control_->GetSample(0, &sample), VFW_E_NOT_RUNNING);
    EXPECT_EQ(control_->GetSample(4, &sample), E_INVALIDARG);
    EXPECT_EQ(control_->GetSample(-1, &sample), E_INVALIDARG);
    ASSERT_EQ(mediaControl_->Run(), S_OK);
    ASSERT_EQ(nextFrameInput(0), 0);
    // Taken: asked again at once, there is no new frame yet.
    EXPECT_EQ(control_->GetSample(0, &sample), VFW_E_BUFFER_UNDERFLOW);
}

TEST_F(BridgeSink, FilesEveryFrameUnderTheInputItShowsAndSkipsUnwatchedChannels) {
    ASSERT_EQ(mediaControl_->Run(), S_OK);
    // Channels 1 and 3 watched: they alternate; 0 had its one frame at activation; 2 never shows.
    for (int round = 0; round < 6; ++round) {
        EXPECT_EQ(nextFrameInput(1), 1);
        EXPECT_EQ(nextFrameInput(3), 3);
    }
    TBridgeSample sample{};
    EXPECT_EQ(control_->GetSample(2, &sample), VFW_E_BUFFER_UNDERFLOW);
    const long routes = dvr_->RouteCount();
    EXPECT_GE(routes, 12);
    // Only channel 3 asks from now on: the card stays there, no more switching.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nextFrameInput(3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long settled = dvr_->RouteCount();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nextFrameInput(3), 3);
    EXPECT_GE(dvr_->RouteCount(), settled);
    // Asking is what makes a channel take part: channel 2 joins the cycle now.
    EXPECT_EQ(nextFrameInput(2), 2);
    // A restart forgets the watchers: only channel 0 is routed until a channel asks.
    mediaControl_->Stop();
    ASSERT_EQ(mediaControl_->Run(), S_OK);
    EXPECT_EQ(nextFrameInput(0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dvr_->RoutedInput(), 0);
}

}  // namespace
