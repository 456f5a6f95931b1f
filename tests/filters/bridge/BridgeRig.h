// A shared card in a test: the bridge modules registered from the files built here, the host over
// the synthetic four-input card, and one small camera graph per channel whose end checks every
// frame (whole, and showing the channel's own input) instead of rendering it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "app/capture/uKvBridge.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/BaseInputPin.h"
#include "tests/support/TestFolders.h"

class FrameCheckFilter;

class FrameCheckPin : public CBaseInputPin {
public:
    FrameCheckPin(FrameCheckFilter* filter, HRESULT* result, int expectedInput);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;

    const int expectedInput;
    std::atomic<long> good{0}, torn{0}, wrongInput{0};
};

class FrameCheckFilter : public CBaseFilter {
public:
    explicit FrameCheckFilter(int expectedInput);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
    FrameCheckPin* pin() { return pin_.get(); }

private:
    std::unique_ptr<FrameCheckPin> pin_;
};

// One camera: the channel's bridge source and a frame checker in a graph of their own.
struct CheckedCamera {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<FrameCheckFilter> checker;
    long good() const { return checker->pin()->good.load(); }
};

class BridgeRig {
public:
    BridgeRig();  // registers the modules and makes the host; check Ready()
    ~BridgeRig();
    bool Ready() const { return host != nullptr; }
    // Camera graph for `channel`; empty graph on failure (the test asserts).
    CheckedCamera MakeCamera(int channel);
    // Waits up to timeoutMs until `camera` has checked at least `frames` good frames in total.
    static bool WaitForFrames(const CheckedCamera& camera, long frames, int timeoutMs);

    TestFolders folders;
    std::shared_ptr<TKavroCCTVBridge> host;
    std::string error;
};
