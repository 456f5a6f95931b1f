// The bridge sink against V4L2 calls: the recorded four-input PCI card (bttv-style) in a bridge
// graph, its crossbar record built as the host builds it; routing must reach the driver as
// VIDIOC_S_INPUT for the watched inputs only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/capture/TKavroCCTVCrossBarBuilder.h"
#include "filters/bridge/TKavroCCTVBSiF.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/devices/V4l2CaptureFilter.h"
#include "tests/platform/media/devices/RecordedV4l2Device.h"
#include "tests/support/TestFolders.h"

namespace {

// Polls `channel` until it has a frame (true) or the time is up.
bool frameOf(IKavroCCTVBSiP* sink, int channel) {
    for (int i = 0; i < 500; ++i) {
        TBridgeSample sample{};
        if (sink->GetSample(channel, &sample) == S_OK) return sample.lActual > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(BridgeOnRecordedCard, RoutesOnlyTheWatchedInputsThroughTheDriver) {
    TestFolders folders;
    auto device = RecordedV4l2Device::load(recordedDevicePath("pci-dvr4.v4l2"));
    ComPtr<IBaseFilter> card;
    ASSERT_EQ(CV4l2CaptureFilter::Create(device, "recorded", card.put()), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
    ASSERT_EQ(graph->AddFilter(card.get(), "Device"), S_OK);
    auto crossbar = CreateKavroCCTVCrossBar(graph.get(), card.get());
    ASSERT_EQ(crossbar->Record.Count, 4);  // three composite inputs and S-Video; the audio input is not a channel
    EXPECT_EQ(crossbar->Record.OutputPin, 0);
    ComPtr<TKavroCCTVBSiF> sink(new TKavroCCTVBSiF(nullptr));
    ASSERT_EQ(graph->AddFilter(sink.get(), "Sink"), S_OK);
    IKavroCCTVBSiP* control = sink->pin();
    ASSERT_EQ(control->SetCrossbar(&crossbar->Record), S_OK);
    ComPtr<IPin> capture;
    ASSERT_EQ(card->FindPin("Capture", capture.put()), S_OK);
    ComPtr<IPin> peer;
    if (SUCCEEDED(capture->ConnectedTo(peer.put())) && peer) {  // left by the crossbar search
        graph->Disconnect(peer.get());
        graph->Disconnect(capture.get());
    }
    ASSERT_EQ(graph->Connect(capture.get(), sink->pin()), S_OK);
    ComPtr<IMediaControl> run;
    ASSERT_EQ(graph.as(run), S_OK);

    const int before = device->calls(VIDIOC_S_INPUT);
    ASSERT_EQ(run->Run(), S_OK);
    // Activation routes channel 0.
    EXPECT_EQ(device->calls(VIDIOC_S_INPUT), before + 1);
    EXPECT_EQ(device->currentInput(), 0);
    // Only channel 3 (S-Video) watched: the card goes there and stays, no more calls.
    ASSERT_TRUE(frameOf(control, 3));
    ASSERT_TRUE(frameOf(control, 3));
    const int settled = device->calls(VIDIOC_S_INPUT);
    EXPECT_EQ(device->currentInput(), 3);
    ASSERT_TRUE(frameOf(control, 3));
    ASSERT_TRUE(frameOf(control, 3));
    EXPECT_EQ(device->calls(VIDIOC_S_INPUT), settled);
    // Channel 1 joins: the driver is switched between 1 and 3, never to 2 (which has no signal
    // and nobody watching) or 0.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(frameOf(control, 1));
        ASSERT_TRUE(frameOf(control, 3));
        const int input = device->currentInput();
        EXPECT_TRUE(input == 1 || input == 3) << input;
    }
    EXPECT_GE(device->calls(VIDIOC_S_INPUT), settled + 4);
    run->Stop();
}

}  // namespace
