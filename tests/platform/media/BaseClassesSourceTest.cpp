// CSource / CSourceStream: the streaming thread's life across state changes, end of stream,
// errors and the pin category property.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/media/Source.h"
#include "tests/support/FilterHarness.h"

namespace {

// Runs a source whose streaming thread makes numbered 16-byte frames, and checks that the thread
// follows the filter's state. Leaving the stopped state creates the thread, which goes through
// OnThreadCreate and OnThreadStartPlay and then calls FillBuffer repeatedly until a stop, an end
// or an error; OnThreadDestroy runs on the way out. Frames land in a capture sink whose record the
// tests read, while counters on the pin tell how often each hook ran. Tests that expect frames
// start the sink before or along with the source. Two further tests query interfaces on the pins
// of unconnected sources.
const CLSID kCounting{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFD, 0x01}};
constexpr REFERENCE_TIME kFrame = 400000;

class CountingSource;

// Frames of 16 bytes holding the frame number, stamped n * kFrame. `limit` frames then end of
// stream (0 = endless). `blockInFill` waits in FillBuffer until the pin is stopped.
class CountingPin : public CSourceStream {
public:
    CountingPin(CSource* filter, HRESULT* hr) : CSourceStream("Counting pin", hr, filter, "Out") {}

    std::atomic<int> creates{0}, startPlays{0}, destroys{0};
    std::atomic<int> limit{0};
    std::atomic<bool> blockInFill{false};
    std::atomic<bool> failFill{false};
    // Not atomic, so it may be written just while no streaming thread exists, as the tests do
    // before a pause and after the failed one.
    HRESULT createResult = S_OK;
    int frame = 0;  // streaming thread only

    HRESULT GetMediaType(CMediaType* type) override {
        *type = CMediaType(MEDIATYPE_Stream);
        type->SetSampleSize(16);
        return S_OK;
    }
    using CSourceStream::GetMediaType;
    // Takes the larger of two buffers and the downstream request: a request of 0 gives 2, one of 5
    // gives 5.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want{std::max(2, request->cBuffers), 16, 1, 0}, got{};
        return allocator->SetProperties(&want, &got);
    }
    HRESULT OnThreadCreate() override {
        ++creates;
        frame = 0;
        return createResult;
    }
    HRESULT OnThreadStartPlay() override {
        ++startPlays;
        return S_OK;
    }
    HRESULT OnThreadDestroy() override {
        ++destroys;
        return S_OK;
    }
    // The return value steers the thread: S_OK delivers the sample, S_FALSE ends the stream, and
    // an error such as E_OUTOFMEMORY aborts it with an event. E_ABORT is returned only after
    // WaitForStop has come back because of a stop.
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (blockInFill.load()) {
            WaitForStop(-1);
            return E_ABORT;
        }
        if (failFill.load()) return E_OUTOFMEMORY;
        // A millisecond between frames keeps an endless run from flooding the recording sink.
        if (limit.load() == 0 && WaitForStop(1)) return E_ABORT;
        // With a limit of 4, frames 0 to 3 go out, and the fifth call finds frame at 4 and ends
        // the stream without touching the sample.
        if (limit.load() && frame >= limit.load()) return S_FALSE;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memset(p, 0, 16);
        std::memcpy(p, &frame, sizeof frame);
        sample->SetActualDataLength(16);
        // kFrame is 64 bits wide, so the product is too. Frame 3 runs from 1200000 to 1600000, and
        // each stop time equals the next start.
        REFERENCE_TIME start = frame * kFrame, stop = start + kFrame;
        sample->SetTime(&start, &stop);
        ++frame;
        return S_OK;
    }
};

class CountingSource : public CSource {
public:
    CountingSource() : CSource("Counting source", nullptr, kCounting) {
        HRESULT hr = S_OK;
        pin = AddPin(std::make_unique<CountingPin>(this, &hr));
    }
    CountingPin* pin;
};

struct SourceTest : ::testing::Test {
    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<CountingSource> source{new CountingSource()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    // Must stay below source, because members are initialised in the order of declaration and this
    // one reads source->pin.
    CountingPin* pin = source->pin;

    void SetUp() override {
        graph->AddFilter(source.get(), "source");
        ASSERT_EQ(pin->Connect(sink->pin(), nullptr), S_OK);
    }
    void TearDown() override {
        stopAll({sink.get(), source.get()});
        graph->RemoveFilter(source.get());
    }
    // Copies the leading bytes instead of casting the pointer, as byte data need not be aligned
    // for an int. The data must hold at least sizeof(int) bytes; the frames here hold 16.
    static int frameNumber(const TestCapturePin::Received& r) {
        int n = -1;
        std::memcpy(&n, r.data.data(), sizeof n);
        return n;
    }
};

}  // namespace

TEST_F(SourceTest, ThreadRunsFromPauseToStopAndRestarts) {
    EXPECT_FALSE(pin->ThreadExists());
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);
    EXPECT_TRUE(pin->ThreadExists());
    ASSERT_TRUE(sink->pin()->waitForSamples(3));  // paused sources deliver too (live)
    ASSERT_EQ(source->Run(0), S_OK);
    EXPECT_EQ(pin->creates.load(), 1);  // running from paused keeps the same thread
    ASSERT_TRUE(sink->pin()->waitForSamples(6));
    ASSERT_EQ(source->Pause(), S_OK);
    EXPECT_TRUE(pin->ThreadExists());
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(pin->destroys.load(), 1);

    // Taken after Stop has ended the thread, so no frame can still arrive, and the count is also
    // the index of the second run's first frame.
    const size_t firstRun = sink->pin()->receivedCount();
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->pin()->waitForSamples(firstRun + 3));
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(pin->creates.load(), 2);
    EXPECT_EQ(pin->startPlays.load(), 2);
    EXPECT_EQ(pin->destroys.load(), 2);
    const auto got = sink->pin()->received();
    // The second thread starts counting again; within a run frames are in order and stamped.
    EXPECT_EQ(frameNumber(got[firstRun]), 0);
    for (size_t i = 1; i < firstRun; ++i) {
        EXPECT_EQ(frameNumber(got[i]), frameNumber(got[i - 1]) + 1);
        EXPECT_EQ(got[i].start, frameNumber(got[i]) * kFrame);
        EXPECT_EQ(got[i].stop - got[i].start, kFrame);
    }
}

TEST_F(SourceTest, FillBufferEndOfStreamEndsTheThreadAndTellsDownstream) {
    pin->limit = 4;
    ASSERT_EQ(runAll({sink.get(), source.get()}), S_OK);
    ASSERT_TRUE(sink->pin()->waitForEndOfStream(1));
    EXPECT_EQ(sink->pin()->receivedCount(), 4u);
    // The sink can see the end of stream before the thread has left, so destroys is read only
    // after Stop.
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(pin->destroys.load(), 1);
}

TEST_F(SourceTest, StopInterruptsAWaitInFillBuffer) {
    pin->blockInFill = true;
    ASSERT_EQ(runAll({sink.get(), source.get()}), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);  // would hang if WaitForStop were not woken
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(sink->pin()->receivedCount(), 0u);
    EXPECT_EQ(sink->pin()->endOfStreamCount(), 0);  // a stop is not an end of stream
}

TEST_F(SourceTest, FailingFillBufferAbortsWithAnEvent) {
    pin->failFill = true;
    ASSERT_EQ(runAll({sink.get(), source.get()}), S_OK);
    ASSERT_TRUE(graph->waitForEvent(EC_ERRORABORT));
    const auto events = graph->events();
    EXPECT_EQ(events[0].param1, E_OUTOFMEMORY);
}

TEST_F(SourceTest, FailingThreadCreateFailsThePause) {
    pin->createResult = E_ACCESSDENIED;
    EXPECT_EQ(source->Pause(), E_ACCESSDENIED);
    EXPECT_FALSE(pin->ThreadExists());
    // OnThreadDestroy runs even when OnThreadCreate has failed, so cleanup placed there has to
    // cope with a setup that was not finished.
    EXPECT_EQ(pin->destroys.load(), 1);
    pin->createResult = S_OK;
    source->Stop();
    ASSERT_EQ(runAll({sink.get(), source.get()}), S_OK);
    EXPECT_TRUE(sink->pin()->waitForSamples(1));
}

TEST_F(SourceTest, SingleTypeFormIsTheOnlyAcceptedType) {
    CMediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    CMediaType second;
    // This is a success code, so a loop over the types has to test for S_OK; SUCCEEDED would let
    // it run on past the end.
    EXPECT_EQ(pin->GetMediaType(1, &second), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &second), E_INVALIDARG);
    EXPECT_EQ(pin->QueryAccept(&offered), S_OK);
    const CMediaType other = makeRgbVideoType(8, 8, 24);
    EXPECT_EQ(pin->QueryAccept(&other), S_FALSE);
}

namespace {

// The way a capture pin adds IAMStreamConfig to the base pin.
class ConfigurablePin : public CountingPin, public IAMStreamConfig {
public:
    using CountingPin::CountingPin;
    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast picks the IAMStreamConfig base, whose address differs from that of the pin's
        // other interfaces. Anything else is left to CountingPin, or the pin would lose the
        // interfaces it already has.
        if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
        return CountingPin::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // Returns a heap copy that belongs to the caller, who frees it with deleteMediaType.
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
        CMediaType mt;
        GetMediaType(&mt);
        *type = createMediaType(&mt);
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override {
        *count = 0;
        *size = 0;
        return S_OK;
    }
    HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_UNEXPECTED; }
};

class ConfigurableSource : public CSource {
public:
    ConfigurableSource() : CSource("Configurable source", nullptr, kCounting) {
        HRESULT hr = S_OK;
        pin = AddPin(std::make_unique<ConfigurablePin>(this, &hr));
    }
    ConfigurablePin* pin;
};

}  // namespace

TEST(BaseClassesSourcePin, ExtraInterfacesShareThePinsIdentityAndCount) {
    ComPtr<ConfigurableSource> source(new ConfigurableSource());
    ComPtr<IPin> pin = findPin(source.get(), "Out");
    ASSERT_TRUE(pin);
    const ULONG refs = source->refCount();
    ComPtr<IAMStreamConfig> config = pin.as<IAMStreamConfig>();
    ASSERT_TRUE(config);
    EXPECT_EQ(source->refCount(), refs + 1);  // the filter's count, as for the pin itself
    EXPECT_TRUE(isSameObject(config.get(), pin.get()));
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Stream);
    deleteMediaType(mt);
    // COM asks that a query can go back the way it came, and here it even yields the same IPin
    // pointer.
    EXPECT_EQ(config.as<IPin>().get(), pin.get());
}

TEST(BaseClassesPinCategory, AnsweredThroughKsPropertySetOnlyWhenSet) {
    ComPtr<CountingSource> source(new CountingSource());
    ComPtr<IKsPropertySet> props;
    EXPECT_EQ(source->pin->QueryInterface(IID_IKsPropertySet, props.putVoid()), E_NOINTERFACE);

    source->pin->SetPinCategory(PIN_CATEGORY_CAPTURE);
    ASSERT_EQ(source->pin->QueryInterface(IID_IKsPropertySet, props.putVoid()), S_OK);
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof(GUID));

    // Half of the 16 bytes a GUID needs: the call fails rather than returning part of the
    // category.
    BYTE small[8];
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, small, sizeof small, &returned),
              E_UNEXPECTED);
    EXPECT_EQ(props->Get(PIN_CATEGORY_PREVIEW, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned),
              E_PROP_SET_UNSUPPORTED);
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, 7, nullptr, 0, &category, 16, &returned), E_PROP_ID_UNSUPPORTED);
    DWORD support = 0;
    EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
    EXPECT_EQ(props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16), E_NOTIMPL);
}
