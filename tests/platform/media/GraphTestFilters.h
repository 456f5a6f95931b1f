// Small filters for the graph tests: a source of one private video subtype, converters between
// private subtypes (registered as built-ins so intelligent connect can find them), a renderer
// that takes one subtype, a builder callback that can veto classes, and a notify target that
// queues the graph's notifications for the test thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/BaseRenderer.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Source.h"
#include "platform/media/TransformFilter.h"

namespace graphtest {

// Private subtypes: the converters turn A into B and B into C; nothing makes D.
KAVRO_DS_GUID(SUBTYPE_A, 0x7E57A000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x0A);
KAVRO_DS_GUID(SUBTYPE_B, 0x7E57A000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x0B);
KAVRO_DS_GUID(SUBTYPE_C, 0x7E57A000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x0C);
KAVRO_DS_GUID(SUBTYPE_D, 0x7E57A000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x0D);

// Test-only classes (built-ins registered by GraphTestFilters.cpp).
KAVRO_DS_GUID(CLSID_TestConvAB, 0x7E57C000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0xAB);
KAVRO_DS_GUID(CLSID_TestConvBC, 0x7E57C000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0xBC);
KAVRO_DS_GUID(CLSID_TestSinkC, 0x7E57C000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0xC0);
KAVRO_DS_GUID(CLSID_TestSource, 0x7E57C000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x50);
KAVRO_DS_GUID(CLSID_TestRenderer, 0x7E57C000, 0x1A2B, 0x4C3D, 0x8E, 0x9F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x5E);

inline constexpr long kSampleBytes = 64;
inline constexpr REFERENCE_TIME kFrameInterval = 10 * MILLISECONDS;

CMediaType privateType(const GUID& subtype);
HRESULT decideBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);

// Source pin: frames of kSampleBytes with times n * kFrameInterval. Frames are produced only while
// the filter runs. With eventsPerFrame it sends EC_USER + k (k counting from 0) from the streaming
// thread before each frame. After frameLimit frames (-1 = never) the stream ends.
class TestStream : public CSourceStream {
public:
    TestStream(HRESULT* result, CSource* filter, const GUID& subtype, const char* name, long frameLimit,
               bool eventsPerFrame);
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    const GUID subtype_;
    const long frameLimit_;
    const bool eventsPerFrame_;
    long frame_ = 0;    // streaming thread only
    long eventNo_ = 0;  // streaming thread only; counts on across runs
};

class TestSource : public CSource {
public:
    TestSource(const GUID& subtype, long frameLimit = -1, bool eventsPerFrame = false, int pins = 1);
};

// Renderer of one (video, subtype); counts rendered frames and end of stream.
class TestRenderer : public CBaseRenderer {
public:
    explicit TestRenderer(const GUID& subtype, const CLSID& clsid = CLSID_TestRenderer);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT OnStartStreaming() override;
    // Waits (up to a generous guard against hanging) until `count` frames were rendered since the
    // renderer last started streaming.
    bool waitForFrames(long count);
    bool endOfStreamSeen();

private:
    const GUID subtype_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool eos_ = false;  // guarded by lock_
    long frames_ = 0;   // guarded by lock_: since streaming last started
};

// Transform from one private subtype to another, copying the bytes.
class TestConverter : public CTransformFilter {
public:
    TestConverter(const CLSID& clsid, const GUID& from, const GUID& to);
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    const GUID from_, to_;
};

// IAMGraphBuilderCallback that refuses the classes in `vetoed` and records what it was asked.
class TestBuilderCallback : public IAMGraphBuilderCallback, public CUnknown {
public:
    explicit TestBuilderCallback(std::set<CLSID> vetoed = {}) : vetoed_(std::move(vetoed)) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter* filter) override;

    std::vector<CLSID> selected;  // test thread only (the graph calls back on the caller's thread)
    int created = 0;

private:
    std::set<CLSID> vetoed_;
};

// Queues every notification for the test thread, as a window's message queue would.
class TestNotifyTarget : public IGraphNotifyTarget {
public:
    void postGraphNotify(long msg, LONG_PTR instanceData) override;
    // Waits for the next notification; false when none came within the hang guard.
    bool take(long* msg, LONG_PTR* instanceData);
    size_t queued();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::pair<long, LONG_PTR>> queue_;  // guarded by lock_
};

// Helpers over a graph.
ComPtr<IGraphBuilder> newGraph();
ComPtr<IPin> pinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
std::vector<std::string> filterNames(IGraphBuilder* graph);
CLSID classOf(IBaseFilter* filter);
// The filter downstream of `out` (through its connection), or null.
ComPtr<IBaseFilter> downstreamOf(IPin* out);

}  // namespace graphtest
