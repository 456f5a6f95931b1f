// CBaseRenderer: clock synchronisation, pause, end of stream and EC_COMPLETE.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/media/BaseRenderer.h"
#include "tests/support/FilterHarness.h"

namespace {

// Puts a renderer that stores the first byte of each rendered sample through clock waits, pause,
// stop, flush, end of stream and failure. Frames go from a push source's pin into the renderer's
// input, and the tests compare the stored bytes with what they pushed, while graph events report
// completion and aborts. The fixture connects the pins before each test and stops both filters
// before the renderer leaves the graph. A push into a clock wait blocks its caller, so those tests
// push from a second thread while the main thread moves the clock or stops the filter.
const CLSID kRecording{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFC, 0x01}};

class RecordingRenderer : public CBaseRenderer {
public:
    RecordingRenderer() : CBaseRenderer("Recording renderer", nullptr, kRecording) {}
    std::atomic<int> firstSamples{0}, starts{0}, stops{0};
    std::atomic<bool> fail{false};
    std::mutex lock;
    std::vector<BYTE> firstBytes;  // guarded by lock

    HRESULT CheckMediaType(const CMediaType* type) override {
        return *type->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        if (fail.load()) return E_OUTOFMEMORY;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::lock_guard guard(lock);
        firstBytes.push_back(p[0]);
        return S_OK;
    }
    void OnReceiveFirstSample(IMediaSample*) override { ++firstSamples; }
    HRESULT OnStartStreaming() override {
        ++starts;
        return S_OK;
    }
    HRESULT OnStopStreaming() override {
        ++stops;
        return S_OK;
    }
    // Hands back a copy made under the lock, so a test can compare it while another thread may
    // still be rendering.
    std::vector<BYTE> rendered() {
        std::lock_guard guard(lock);
        return firstBytes;
    }
};

struct RendererTest : ::testing::Test {
    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<RecordingRenderer> renderer{new RecordingRenderer()};
    ComPtr<TestClock> clock{new TestClock()};

    void SetUp() override {
        graph->AddFilter(renderer.get(), "renderer");
        // 4 pixels of 3 bytes make a 12-byte row and 4 rows make 48 bytes, the size push() fills.
        const CMediaType type = makeRgbVideoType(4, 4, 24);
        ASSERT_EQ(source->pin()->Connect(renderer->InputPin(), &type), S_OK);
    }
    void TearDown() override {
        stopAll({renderer.get(), source.get()});
        graph->RemoveFilter(renderer.get());
    }
    HRESULT run(REFERENCE_TIME start = 0) { return runAll({renderer.get(), source.get()}, start); }
    HRESULT push(BYTE value, REFERENCE_TIME start) {
        return source->pin()->push(filledFrame(48, value), start, start + 1);
    }
    int completes() {
        int n = 0;
        for (const auto& e : graph->events()) n += e.code == EC_COMPLETE;
        return n;
    }
};

}  // namespace

TEST_F(RendererTest, IsMarkedAsRenderer) {
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(renderer->QueryInterface(IID_IAMFilterMiscFlags, flags.putVoid()), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
    const CMediaType audio = makePcmAudioType(8000, 1, 8);
    EXPECT_EQ(renderer->InputPin()->QueryAccept(&audio), S_FALSE);
}

TEST_F(RendererTest, WithoutClockRendersAtOnce) {
    ASSERT_EQ(run(), S_OK);
    ASSERT_EQ(push(1, 999999999), S_OK);
    ASSERT_EQ(push(2, 0), S_OK);
    EXPECT_EQ(renderer->rendered(), (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(renderer->RenderedCount(), 2);
}

TEST_F(RendererTest, WithClockWaitsForTheSampleStartTime) {
    renderer->SetSyncSource(clock.get());
    ASSERT_EQ(run(1000), S_OK);
    HRESULT pushed = E_FAIL;
    std::thread streaming([&] { pushed = push(7, 5000); });
    // Once the advise is pending, the push is known to have reached the clock wait; without this
    // the empty list could just mean that the thread had not started.
    ASSERT_TRUE(clock->waitForAdvises(1));
    EXPECT_TRUE(renderer->rendered().empty());
    clock->setTime(5999);
    EXPECT_TRUE(renderer->rendered().empty());
    clock->setTime(6000);  // start 1000 + sample time 5000
    streaming.join();
    EXPECT_EQ(pushed, S_OK);
    EXPECT_EQ(renderer->rendered(), std::vector<BYTE>{7});

    // Late samples are rendered at once.
    ASSERT_EQ(push(8, 100), S_OK);
    // Sample 8 was due at 1000 + 100 = 1100 with the clock at 6000, so it could be pushed from
    // this thread without blocking.
    EXPECT_EQ(renderer->rendered(), (std::vector<BYTE>{7, 8}));
}

TEST_F(RendererTest, StopCutsAClockWaitShort) {
    renderer->SetSyncSource(clock.get());
    ASSERT_EQ(run(0), S_OK);
    HRESULT pushed = E_FAIL;
    std::thread streaming([&] { pushed = push(7, 50000); });
    ASSERT_TRUE(clock->waitForAdvises(1));
    ASSERT_EQ(renderer->Stop(), S_OK);
    streaming.join();
    EXPECT_EQ(pushed, S_OK);  // dropped, not an error
    EXPECT_TRUE(renderer->rendered().empty());
    // The interrupted wait leaves no advise behind that could still fire for a stopped renderer.
    EXPECT_EQ(clock->pendingAdvises(), 0u);
    EXPECT_EQ(renderer->stops.load(), 1);
}

TEST_F(RendererTest, PausedTakesTheFirstSampleOnly) {
    ASSERT_EQ(pauseAll({renderer.get(), source.get()}), S_OK);
    // Streaming starts with the pause, and the later run must not start it a second time.
    EXPECT_EQ(renderer->starts.load(), 1);
    ASSERT_EQ(push(1, 0), S_OK);
    ASSERT_EQ(push(2, 1), S_OK);
    EXPECT_EQ(renderer->firstSamples.load(), 1);
    EXPECT_TRUE(renderer->rendered().empty());
    ASSERT_EQ(run(), S_OK);
    ASSERT_EQ(push(3, 2), S_OK);
    EXPECT_EQ(renderer->rendered(), std::vector<BYTE>{3});
    EXPECT_EQ(renderer->starts.load(), 1);
}

TEST_F(RendererTest, StoppedRefusesSamples) {
    // Only the source is paused, so it can push while the renderer is still stopped.
    ASSERT_EQ(source->Pause(), S_OK);
    EXPECT_EQ(push(1, 0), VFW_E_WRONG_STATE);
}

TEST_F(RendererTest, EndOfStreamWhileRunningSendsCompleteOnce) {
    ASSERT_EQ(run(), S_OK);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    ASSERT_TRUE(graph->waitForEvent(EC_COMPLETE));
    const auto events = graph->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].param1, S_OK);
    // Cast to IBaseFilter first: with several bases its address can differ from that of the object
    // itself, and the event carries the interface pointer.
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
    EXPECT_EQ(push(1, 0), VFW_E_SAMPLE_REJECTED_EOS);

    // Pausing and running again does not repeat it; a new run after a stop starts afresh.
    ASSERT_EQ(renderer->Pause(), S_OK);
    ASSERT_EQ(renderer->Run(0), S_OK);
    EXPECT_EQ(completes(), 1);
    ASSERT_EQ(stopAll({renderer.get(), source.get()}), S_OK);
    ASSERT_EQ(run(), S_OK);
    // Being accepted shows that the stop cleared the end-of-stream state, which had the same push
    // rejected above.
    EXPECT_EQ(push(1, 0), S_OK);
    EXPECT_EQ(completes(), 1);
}

TEST_F(RendererTest, EndOfStreamWhilePausedWaitsForRun) {
    ASSERT_EQ(pauseAll({renderer.get(), source.get()}), S_OK);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(completes(), 0);
    ASSERT_EQ(run(), S_OK);
    // Counted without waiting for the event, so it has to be posted by the time run() returns.
    EXPECT_EQ(completes(), 1);
}

TEST_F(RendererTest, FlushClearsEndOfStream) {
    ASSERT_EQ(run(), S_OK);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    ASSERT_EQ(source->pin()->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(push(1, 0), S_FALSE);
    ASSERT_EQ(source->pin()->DeliverEndFlush(), S_OK);
    EXPECT_EQ(push(2, 0), S_OK);
    EXPECT_EQ(renderer->rendered(), std::vector<BYTE>{2});
}

TEST_F(RendererTest, RenderFailureAbortsTheStream) {
    renderer->fail = true;
    ASSERT_EQ(run(), S_OK);
    EXPECT_EQ(push(1, 0), E_OUTOFMEMORY);
    EXPECT_TRUE(graph->waitForEvent(EC_ERRORABORT));
    renderer->fail = false;
    // The switch is off again, so this error comes from the abort being remembered, not from
    // rendering.
    EXPECT_EQ(push(2, 0), VFW_E_RUNTIME_ERROR);
}
