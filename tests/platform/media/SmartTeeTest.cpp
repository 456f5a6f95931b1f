// The built-in Smart Tee: capture on the input's thread, preview through a one-slot mailbox.
#include <gtest/gtest.h>

#include "platform/com/ComRuntime.h"
#include "platform/media/filters/SmartTee.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

// Checks a filter that passes one input to two outputs: capture frames arrive on the pushing
// thread, preview frames on another, where a slow receiver loses frames without holding up
// capture. The fixture links a test source through the tee to two recording sinks, and the tests
// compare what each sink got. The input has to be connected before the outputs. Since the preview
// runs on its own thread, the tests wait for its samples before looking at them, while capture
// results can be read as soon as a push returns.
GUID categoryOf(IPin* pin) {
    ComPtr<IKsPropertySet> props;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, props.putVoid()))) return GUID_NULL;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned);
    return category;
}

struct SmartTeeTest : ::testing::Test {
    ComPtr<CSmartTee> tee{new CSmartTee()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<TestCaptureSink> capture{new TestCaptureSink()};
    ComPtr<TestCaptureSink> preview{new TestCaptureSink()};
    CMediaType type = makeRgbVideoType(16, 8, 24);  // 384-byte frames

    // The input goes first because the outputs offer its type. A failed ASSERT leaves just this
    // function, so the calling test carries on.
    void connectAll() {
        ASSERT_EQ(source->pin()->Connect(tee->InputPin(), &type), S_OK);
        ASSERT_EQ(tee->CapturePin()->Connect(capture->pin(), nullptr), S_OK);
        ASSERT_EQ(tee->PreviewPin()->Connect(preview->pin(), nullptr), S_OK);
    }
    // Sinks first and source last, so receivers come before the filters that feed them.
    std::vector<IBaseFilter*> all() { return {capture.get(), preview.get(), tee.get(), source.get()}; }
    void TearDown() override {
        // A test may end with the gate still closed; opening it first frees a preview thread stuck
        // in the sink, which stopping might otherwise wait for.
        preview->pin()->openGate();
        stopAll(all());
    }
};

}  // namespace

TEST_F(SmartTeeTest, PinsAndCategories) {
    ComPtr<IPin> in = findPin(tee.get(), "Input");
    ComPtr<IPin> cap = findPin(tee.get(), "Capture");
    ComPtr<IPin> prev = findPin(tee.get(), "Preview");
    ASSERT_TRUE(in && cap && prev);
    EXPECT_EQ(categoryOf(cap.get()), PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(categoryOf(prev.get()), PIN_CATEGORY_PREVIEW);
    EXPECT_EQ(categoryOf(in.get()), GUID_NULL);
    EXPECT_EQ(cap->Connect(capture->pin(), nullptr), VFW_E_NOT_CONNECTED);  // input first
}

TEST_F(SmartTeeTest, OutputsCarryTheInputType) {
    connectAll();
    for (TestCaptureSink* sink : {capture.get(), preview.get()}) {
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(sink->pin()->ConnectionMediaType(&mt), S_OK);
        EXPECT_EQ(CMediaType(mt), type);
        // ConnectionMediaType fills in a format block that the caller has to free.
        freeMediaType(mt);
    }
    const CMediaType other = makeRgbVideoType(16, 8, 32);
    // An output may not change the format: 32 bits are refused when the input carries 24.
    EXPECT_EQ(tee->CapturePin()->QueryAccept(&other), S_FALSE);
}

// The preview shares the input's memory when the upstream pool has the buffers the tee asks for,
// and copies the frame when the upstream keeps a smaller pool of its own.
TEST_F(SmartTeeTest, CaptureOnInputThreadPreviewOnItsOwnThreadWithoutTimes) {
    struct Case {
        const char* name;
        bool honourRequest;
        bool shared;
    };
    for (const Case c : {Case{"pool as asked", true, true}, Case{"small upstream pool", false, false}}) {
        SCOPED_TRACE(c.name);
        // Assigning to the fixture's members releases the previous filters and makes TearDown stop
        // the current ones.
        tee = new CSmartTee();
        source = new TestPushSource();
        capture = new TestCaptureSink();
        preview = new TestCaptureSink();
        // Must be set before connecting, because the buffer pool is agreed during the connection.
        source->pin()->honourRequest = c.honourRequest;
        connectAll();
        ALLOCATOR_PROPERTIES pool{};
        ASSERT_EQ(tee->InputPin()->PeekAllocator()->GetProperties(&pool), S_OK);
        EXPECT_EQ(pool.cBuffers >= CSmartTee::kSharedInputBuffers, c.shared);
        ASSERT_EQ(runAll(all()), S_OK);
        ASSERT_EQ(source->pin()->push(filledFrame(384, 5), 1000, 2000), S_OK);
        // The preview frame comes from another thread, so it may not have arrived when push
        // returns.
        ASSERT_TRUE(preview->pin()->waitForSamples(1));

        const auto cap = capture->pin()->received();
        ASSERT_EQ(cap.size(), 1u);
        EXPECT_EQ(cap[0].data, filledFrame(384, 5));
        EXPECT_EQ(cap[0].thread, std::this_thread::get_id());
        EXPECT_TRUE(cap[0].hasTime);
        EXPECT_EQ(cap[0].start, 1000);

        const auto prev = preview->pin()->received();
        ASSERT_EQ(prev.size(), 1u);
        EXPECT_EQ(prev[0].data, filledFrame(384, 5));
        EXPECT_NE(prev[0].thread, std::this_thread::get_id());
        // Without time stamps a renderer shows the frame on arrival and does not wait for its
        // moment.
        EXPECT_FALSE(prev[0].hasTime);
        // Equal buffer addresses mean shared memory, different ones a copy; the contents were
        // compared above and must match either way.
        EXPECT_EQ(prev[0].buffer == cap[0].buffer, c.shared);
        ASSERT_EQ(stopAll(all()), S_OK);
    }
}

TEST_F(SmartTeeTest, SlowPreviewDropsFramesWhileCaptureKeepsEveryOne) {
    connectAll();
    ASSERT_EQ(runAll(all()), S_OK);
    preview->pin()->closeGate();
    ASSERT_EQ(source->pin()->push(filledFrame(384, 0), 0, 1), S_OK);
    // The preview thread now holds frame 0 in the stalled preview sink.
    ASSERT_TRUE(preview->pin()->waitForSamples(1));
    // Waiting above made sure that frame 0 had left the mailbox. Frames 1 to 19 then compete for
    // its one slot, so 18 of them are replaced.
    for (int i = 1; i < 20; ++i) ASSERT_EQ(source->pin()->push(filledFrame(384, BYTE(i)), i, i + 1), S_OK);
    EXPECT_EQ(capture->pin()->receivedCount(), 20u);  // the capture stream never waited

    preview->pin()->openGate();
    // Waits before stopping, so the newest frame gets through and is not lost with the stop.
    ASSERT_TRUE(preview->pin()->waitForSamples(2));
    ASSERT_EQ(stopAll(all()), S_OK);
    const auto prev = preview->pin()->received();
    ASSERT_EQ(prev.size(), 2u);
    EXPECT_EQ(prev[0].data[0], 0);
    EXPECT_EQ(prev[1].data[0], 19);  // the newest frame replaced frames 1..18
    // The flag tells the receiver that frames are missing before this one.
    EXPECT_TRUE(prev[1].discontinuity);
    EXPECT_EQ(tee->PreviewPin()->DroppedCount(), 18);
    const auto cap = capture->pin()->received();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cap[size_t(i)].data[0], i);
}

TEST_F(SmartTeeTest, EndOfStreamReachesBothOutputsAfterThePendingFrame) {
    connectAll();
    ASSERT_EQ(runAll(all()), S_OK);
    ASSERT_EQ(source->pin()->push(filledFrame(384, 3), 0, 1), S_OK);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    // Capture gets the end of the stream on the calling thread, so no wait is needed; the preview
    // has to be waited for.
    EXPECT_EQ(capture->pin()->endOfStreamCount(), 1);
    ASSERT_TRUE(preview->pin()->waitForEndOfStream(1));
    // The frame counts as received once the end has come, so the end did not throw away what was
    // still in the mailbox.
    EXPECT_EQ(preview->pin()->receivedCount(), 1u);
}

TEST_F(SmartTeeTest, RunsAgainAfterStop) {
    connectAll();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(runAll(all()), S_OK);
        ASSERT_EQ(source->pin()->push(filledFrame(384, BYTE(round)), 0, 1), S_OK);
        // The sink's count runs on over a stop, so the second round waits for two samples in
        // total.
        ASSERT_TRUE(preview->pin()->waitForSamples(size_t(round + 1))) << round;
        ASSERT_EQ(stopAll(all()), S_OK);
    }
    EXPECT_EQ(capture->pin()->receivedCount(), 2u);
}

// The capture output stays unconnected, which must not make a push fail or keep frames from the
// preview.
TEST_F(SmartTeeTest, WorksWithOnlyOneOutputConnected) {
    ASSERT_EQ(source->pin()->Connect(tee->InputPin(), &type), S_OK);
    ASSERT_EQ(tee->PreviewPin()->Connect(preview->pin(), nullptr), S_OK);
    ASSERT_EQ(runAll(all()), S_OK);
    EXPECT_EQ(source->pin()->push(filledFrame(384, 1), 0, 1), S_OK);
    EXPECT_TRUE(preview->pin()->waitForSamples(1));
}

// Goes through the class id and not the constructor, so it covers the registration that the other
// tests bypass.
TEST(SmartTeeRegistration, CreatableByClassId) {
    TestFolders folders;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createInstance(CLSID_SmartTee, filter), S_OK);
    EXPECT_TRUE(findPin(filter.get(), "Capture"));
    EXPECT_TRUE(findPin(filter.get(), "Preview"));
}
