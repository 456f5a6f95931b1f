/*
 * Provides small synthetic video filters that a filter graph can create, connect and run without
 * real media. A static initialiser registers two converters and a sink under their class ids, so a
 * graph can find them by itself, while the other filters are constructed directly. At run time a
 * source pin writes fixed-size frames on its streaming thread, converters copy the bytes under a
 * new subtype, and the renderer counts arrivals under a mutex. The waiting methods block on
 * condition variables until those counts or queued notifications appear. The callback and notify
 * classes record what the graph reports.
 */
#include "GraphTestFilters.h"

#include <chrono>
#include <cstring>

#include "platform/media/BuiltinFilters.h"
#include "platform/media/GraphPins.h"
#include "platform/media/Moniker.h"

namespace graphtest {

namespace {

// Upper bound for waitForFrames and take. Both return as soon as their condition holds, so the
// full 20 seconds are spent only when the expected thing does not happen.
constexpr auto kHangGuard = std::chrono::seconds(20);

// The ids are template arguments because the factory is registered as a plain function, with no
// place to carry data. Each instantiation is therefore a separate creator for one class. The outer
// unknown is ignored.
template <const CLSID& Clsid, const GUID& From, const GUID& To>
CUnknown* createConverter(IUnknown*, HRESULT* result) {
    if (result) *result = S_OK;
    return new TestConverter(Clsid, From, To);
}

CUnknown* createSinkC(IUnknown*, HRESULT* result) {
    if (result) *result = S_OK;
    return new TestRenderer(SUBTYPE_C, CLSID_TestSinkC);
}

// The pin list describes one input (false) taking `from` and one output (true) giving `to`. It
// must agree with what TestConverter accepts, because a graph picks candidates from this record
// before it creates the filter.
BuiltinFilterInfo converterInfo(const CLSID& clsid, const char* name, const GUID& from, const GUID& to) {
    BuiltinFilterInfo info;
    info.clsid = clsid;
    info.name = name;
    info.category = CLSID_LegacyAmFilterCategory;
    info.merit = MERIT_NORMAL;
    info.pins = {{false, {{MEDIATYPE_Video, from}}}, {true, {{MEDIATYPE_Video, to}}}};
    return info;
}

// The lambda runs during static initialisation, so the classes are registered before any test body
// starts. The bool only gives the initialiser something to set.
const bool registered = [] {
    registerBuiltinFilter(converterInfo(CLSID_TestConvAB, "Test A to B", SUBTYPE_A, SUBTYPE_B),
                          &createConverter<CLSID_TestConvAB, SUBTYPE_A, SUBTYPE_B>);
    registerBuiltinFilter(converterInfo(CLSID_TestConvBC, "Test B to C", SUBTYPE_B, SUBTYPE_C),
                          &createConverter<CLSID_TestConvBC, SUBTYPE_B, SUBTYPE_C>);
    BuiltinFilterInfo sink;
    sink.clsid = CLSID_TestSinkC;
    sink.name = "Test C Renderer";
    sink.category = CLSID_LegacyAmFilterCategory;
    sink.merit = MERIT_NORMAL;
    BuiltinFilterInfo::Pin in{false, {{MEDIATYPE_Video, SUBTYPE_C}}};
    // A search for filters that render their input matches on this flag. The sink has no output
    // pin to describe.
    in.rendered = true;
    sink.pins = {in};
    registerBuiltinFilter(sink, &createSinkC);
    return true;
}();

}  // namespace

// Everything except the subtype is fixed, and there is no format block, so whether two pins agree
// on a type comes down to the subtype.
CMediaType privateType(const GUID& subtype) {
    CMediaType t(MEDIATYPE_Video);
    t.SetSubtype(&subtype);
    t.SetFormatType(&FORMAT_None);
    t.SetSampleSize(kSampleBytes);
    return t;
}

// Treats the incoming request as a minimum and leaves it unmodified. A request for 1 buffer of 16
// bytes with alignment 0 becomes 2 buffers of 64 bytes with alignment 1, while 4 buffers of 100
// bytes stay as they are.
HRESULT decideBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, 2);
    want.cbBuffer = std::max<int32_t>(want.cbBuffer, kSampleBytes);
    want.cbAlign = std::max(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES got{};
    const HRESULT h = allocator->SetProperties(&want, &got);
    if (FAILED(h)) return h;
    // An allocator may succeed and still grant other values than those asked for. FillBuffer
    // writes kSampleBytes without looking at the buffer size, so a smaller grant has to fail here.
    return got.cbBuffer >= kSampleBytes ? S_OK : E_FAIL;
}

// --- source --------------------------------------------------------------------------------------

TestStream::TestStream(HRESULT* result, CSource* filter, const GUID& subtype, const char* name, long frameLimit,
                       bool eventsPerFrame)
    : CSourceStream("TestStream", result, filter, name),
      subtype_(subtype),
      frameLimit_(frameLimit),
      eventsPerFrame_(eventsPerFrame) {}

HRESULT TestStream::GetMediaType(CMediaType* type) {
    *type = privateType(subtype_);
    return S_OK;
}

HRESULT TestStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return decideBuffers(allocator, request);
}

// Each new streaming thread numbers its frames from 0, so sample times restart at zero. eventNo_
// is left alone, which keeps event codes distinct across runs.
HRESULT TestStream::OnThreadCreate() {
    frame_ = 0;
    return S_OK;
}

HRESULT TestStream::FillBuffer(IMediaSample* sample) {
    // S_FALSE ends the stream. With a limit of 3, frames 0, 1 and 2 are delivered and the fourth
    // call stops here; a negative limit turns the check off.
    if (frameLimit_ >= 0 && frame_ >= frameLimit_) return S_FALSE;
    REFERENCE_TIME start = frame_ * kFrameInterval, stop = start + kFrameInterval;
    // Frames are made only while running and, with a clock, at most one frame ahead of the stream
    // time, as a live device makes them (a paused renderer drops what it gets).
    for (;;) {
        // Checked on every pass, because a paused filter would otherwise keep this loop sleeping
        // and the thread could not be stopped.
        if (StopRequested()) return S_FALSE;
        REFERENCE_TIME now = 0;
        const bool running = Filter()->state() == State_Running;
        // When StreamTime fails, frames go out unpaced. Otherwise frame 5, which starts at 50 ms,
        // is released once stream time reaches 40 ms.
        if (running && (FAILED(Filter()->StreamTime(&now)) || now >= start - kFrameInterval)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Sent after the wait and before the sample is filled, so the event for a frame precedes its
    // delivery. The first parameter carries the frame number.
    if (eventsPerFrame_) Filter()->NotifyEvent(EC_USER + eventNo_++, frame_, 0);
    sample->SetTime(&start, &stop);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The fill value is the low byte of the frame number, so it repeats every 256 frames: frame
    // 257 is filled with 1.
    std::memset(data, int(frame_ & 0xFF), kSampleBytes);
    sample->SetActualDataLength(kSampleBytes);
    ++frame_;
    return S_OK;
}

// Every pin gets the same subtype, limit and event setting but counts its own frames. Names are
// distinct for up to two pins.
TestSource::TestSource(const GUID& subtype, long frameLimit, bool eventsPerFrame, int pins)
    : CSource("TestSource", nullptr, CLSID_TestSource) {
    for (int i = 0; i < pins; ++i) {
        HRESULT h = S_OK;
        const char* name = i == 0 ? "Out" : "Out2";
        AddPin(std::make_unique<TestStream>(&h, this, subtype, name, frameLimit, eventsPerFrame));
    }
}

// --- renderer ------------------------------------------------------------------------------------

TestRenderer::TestRenderer(const GUID& subtype, const CLSID& clsid)
    : CBaseRenderer("TestRenderer", nullptr, clsid), subtype_(subtype) {}

HRESULT TestRenderer::CheckMediaType(const CMediaType* type) {
    return type->majortype == MEDIATYPE_Video && type->subtype == subtype_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The count changes under the lock, and the lock is released before notifying so that a woken
// waiter can take it at once.
HRESULT TestRenderer::DoRenderSample(IMediaSample*) {
    {
        std::lock_guard lk(lock_);
        ++frames_;
    }
    changed_.notify_all();
    return S_OK;
}

// Resetting here makes waitForFrames count the current run only. The base method runs with lock_
// held, so it must not lead back into a method that takes lock_.
HRESULT TestRenderer::OnStartStreaming() {
    std::lock_guard lk(lock_);
    frames_ = 0;
    eos_ = false;
    return CBaseRenderer::OnStartStreaming();
}

// This also wakes waitForFrames, but its predicate looks only at the frame count. A stream that
// ends short of the requested count therefore waits out the whole guard.
HRESULT TestRenderer::EndOfStream() {
    {
        std::lock_guard lk(lock_);
        eos_ = true;
    }
    changed_.notify_all();
    return CBaseRenderer::EndOfStream();
}

bool TestRenderer::waitForFrames(long count) {
    std::unique_lock lk(lock_);
    return changed_.wait_for(lk, kHangGuard, [&] { return frames_ >= count; });
}

bool TestRenderer::endOfStreamSeen() {
    std::lock_guard lk(lock_);
    return eos_;
}

// --- converter -----------------------------------------------------------------------------------

TestConverter::TestConverter(const CLSID& clsid, const GUID& from, const GUID& to)
    : CTransformFilter("TestConverter", nullptr, clsid), from_(from), to_(to) {}

HRESULT TestConverter::CheckInputType(const CMediaType* type) {
    return type->majortype == MEDIATYPE_Video && type->subtype == from_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    return in->subtype == from_ && out->subtype == to_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return decideBuffers(allocator, request);
}

// Offers a single type at position 0. It depends only on to_, not on what the input is connected
// with.
HRESULT TestConverter::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = privateType(to_);
    return S_OK;
}

HRESULT TestConverter::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // Limits the copy to what both buffers can hold: 64 bytes arriving for a 40-byte output would
    // copy 40. The same figure becomes the output's data length.
    const long n = std::min(in->GetActualDataLength(), out->GetSize());
    std::memcpy(dst, src, size_t(n));
    out->SetActualDataLength(n);
    return S_OK;
}

// --- callback and notify target -------------------------------------------------------------------

HRESULT TestBuilderCallback::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The cast selects the callback's own base subobject, which matters because the class has two
    // bases.
    if (riid == IID_IAMGraphBuilderCallback) return getInterface(static_cast<IAMGraphBuilderCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// The class is recorded before the veto is looked up, so `selected` also lists refused classes. A
// moniker without a readable class id is refused and not recorded.
HRESULT TestBuilderCallback::SelectedFilter(IMoniker* moniker) {
    const auto clsid = guidFromString(monikerProperty(moniker, "CLSID"));
    if (!clsid) return E_FAIL;
    selected.push_back(*clsid);
    return vetoed_.count(*clsid) ? E_ACCESSDENIED : S_OK;
}

HRESULT TestBuilderCallback::CreatedFilter(IBaseFilter*) {
    ++created;
    return S_OK;
}

void TestNotifyTarget::postGraphNotify(long msg, LONG_PTR instanceData) {
    {
        std::lock_guard lk(lock_);
        queue_.emplace_back(msg, instanceData);
    }
    changed_.notify_all();
}

// Hands out notifications in posting order. One posted before the call is returned without
// waiting, and on a timeout the output arguments are left untouched.
bool TestNotifyTarget::take(long* msg, LONG_PTR* instanceData) {
    std::unique_lock lk(lock_);
    if (!changed_.wait_for(lk, kHangGuard, [&] { return !queue_.empty(); })) return false;
    *msg = queue_.front().first;
    *instanceData = queue_.front().second;
    queue_.pop_front();
    return true;
}

size_t TestNotifyTarget::queued() {
    std::lock_guard lk(lock_);
    return queue_.size();
}

// --- helpers -------------------------------------------------------------------------------------

ComPtr<IGraphBuilder> newGraph() {
    ComPtr<IGraphBuilder> g;
    createInstance(CLSID_FilterGraph, g);
    return g;
}

// The index counts only pins of the given direction. An index out of range gives null.
ComPtr<IPin> pinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
    auto pins = graphpins::pinsOf(filter, dir);
    if (index < 0 || size_t(index) >= pins.size()) return nullptr;
    return pins[size_t(index)];
}

std::vector<std::string> filterNames(IGraphBuilder* graph) {
    std::vector<std::string> names;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.put());
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    while (e && e->Next(1, &f, &got) == S_OK) {
        // Next returned the filter with a reference already added; attach takes that reference
        // over without adding another.
        ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::attach(f);
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        // QueryFilterInfo adds a reference to the graph it reports, so dropping this release would
        // keep the graph alive.
        if (info.pGraph) info.pGraph->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

CLSID classOf(IBaseFilter* filter) {
    CLSID c = GUID_NULL;
    filter->GetClassID(&c);
    return c;
}

ComPtr<IBaseFilter> downstreamOf(IPin* out) {
    auto peer = graphpins::peerOf(out);
    return peer ? graphpins::filterOf(peer.get()) : nullptr;
}

}  // namespace graphtest
