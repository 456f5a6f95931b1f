/*
 * Sets up a shared card for tests and judges the frames it delivers. The constructor registers
 * both bridge modules before it creates the host, and a failure leaves host null with the reason
 * in error. MakeCamera then joins a channel's source to a checking pin, whose Receive puts each
 * decoded frame into one of three counters. WaitForFrames polls the good counter from the test's
 * side, so the counters are atomic.
 */
#include "BridgeRig.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/com/ComRuntime.h"
#include "platform/media/filters/TestDvrPicture.h"

FrameCheckPin::FrameCheckPin(FrameCheckFilter* filter, HRESULT* result, int expected)
    : CBaseInputPin("Frame check", filter, &filter->filterLock(), result, "In"), expectedInput(expected) {}

// The videoInfo() test matters because Receive later dereferences it without checking.
HRESULT FrameCheckPin::CheckMediaType(const CMediaType* type) {
    return type && type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_YUYV && type->videoInfo()
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FrameCheckPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const BITMAPINFOHEADER& header = CurrentMediaType().videoInfo()->bmiHeader;
    int input = -1;
    // An unreadable frame counts as torn whatever input it came from. With expectedInput 2, a
    // whole frame showing input 0 goes to wrongInput.
    if (!readTestDvrFrame(data, size_t(sample->GetActualDataLength()), header.biWidth, std::abs(header.biHeight), true,
                          &input, nullptr))
        ++torn;
    else if (input != expectedInput)
        ++wrongInput;
    else
        ++good;
    return S_OK;
}

FrameCheckFilter::FrameCheckFilter(int expectedInput) : CBaseFilter("Frame check", nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<FrameCheckPin>(this, &hr, expectedInput);
}

BridgeRig::BridgeRig() {
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    if (registerModule(KAVRO_BSIF_MODULE_PATH) != S_OK || registerModule(KAVRO_BSOF_MODULE_PATH) != S_OK) {
        error = lastModuleError();
        return;
    }
    try {
        auto made = std::make_shared<TKavroCCTVBridge>(true);
        made->Create("Kavro Test DVR");
        host = made;
    } catch (const std::exception& e) {
        error = e.what();
    }
}

BridgeRig::~BridgeRig() {
    if (host) host->Destroy();
}

CheckedCamera BridgeRig::MakeCamera(int channel) {
    CheckedCamera camera;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(createInstance(CLSID_FilterGraph, graph))) return camera;
    ComPtr<IBaseFilter> source = host->ChannelSource(channel);
    ComPtr<IPin> out;
    camera.checker = new FrameCheckFilter(channel);
    // graph is assigned only after this whole chain succeeds, so an early return leaves it empty
    // although checker is already set.
    if (!source || FAILED(graph->AddFilter(source.get(), "Source")) ||
        FAILED(graph->AddFilter(camera.checker.get(), "Check")) || FAILED(source->FindPin("Capture", out.put())) ||
        FAILED(graph->ConnectDirect(out.get(), camera.checker->pin(), nullptr)) || FAILED(graph.as(camera.control)))
        return camera;
    camera.graph = graph;
    return camera;
}

bool BridgeRig::WaitForFrames(const CheckedCamera& camera, long frames, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Torn and misrouted frames don't advance this count, so a stream of them ends in the timeout.
    while (camera.good() < frames) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
