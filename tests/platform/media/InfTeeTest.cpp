// The built-in Infinite Pin Tee.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ComRuntime.h"
#include "platform/media/filters/InfTee.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

// Returns the ids in enumeration order. connectSpare depends on that order, since it takes the
// last id as the spare output.
std::vector<std::string> pinNames(IBaseFilter* filter) {
    std::vector<std::string> names;
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        std::string id;
        pin->QueryId(&id);
        names.push_back(id);
        pin->Release();
    }
    return names;
}

// The 8 by 8 picture at 24 bits needs 8 * 3 * 8 = 192 bytes, which is why the tests push frames of
// 192 bytes.
struct InfTeeTest : ::testing::Test {
    ComPtr<CInfTee> tee{new CInfTee()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    std::vector<ComPtr<TestCaptureSink>> sinks;
    CMediaType type = makeRgbVideoType(8, 8, 24);

    void connectInput() { ASSERT_EQ(source->pin()->Connect(tee->InputPin(), &type), S_OK); }
    // The input must be connected first, since outputs refuse connections until then. A failed
    // connection is reported with EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    TestCaptureSink* connectSpare() {
        const std::string spare = pinNames(tee.get()).back();
        sinks.emplace_back(new TestCaptureSink());
        EXPECT_EQ(findPin(tee.get(), spare.c_str())->Connect(sinks.back()->pin(), nullptr), S_OK) << spare;
        return sinks.back().get();
    }
    // Runs from downstream to upstream: sinks, then the tee, then the source.
    std::vector<IBaseFilter*> all() {
        std::vector<IBaseFilter*> list;
        for (auto& s : sinks) list.push_back(s.get());
        list.push_back(tee.get());
        list.push_back(source.get());
        return list;
    }
    void TearDown() override { stopAll(all()); }
};

}  // namespace

TEST_F(InfTeeTest, AlwaysKeepsOneSpareOutput) {
    EXPECT_EQ(pinNames(tee.get()), (std::vector<std::string>{"Input", "Output1"}));
    ComPtr<TestCaptureSink> early(new TestCaptureSink());
    // With no input connected there is no type to offer, so even the listed spare refuses.
    EXPECT_EQ(findPin(tee.get(), "Output1")->Connect(early->pin(), nullptr), VFW_E_NOT_CONNECTED);

    connectInput();
    // Taken before the pin list changes, so that its next use must report being out of step.
    ComPtr<IEnumPins> before;
    tee->EnumPins(before.put());
    connectSpare();
    EXPECT_EQ(pinNames(tee.get()), (std::vector<std::string>{"Input", "Output1", "Output2"}));
    IPin* pin = nullptr;
    EXPECT_EQ(before->Next(1, &pin, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    connectSpare();
    EXPECT_EQ(pinNames(tee.get()), (std::vector<std::string>{"Input", "Output1", "Output2", "Output3"}));

    // Output1 disconnected: Output3 is still spare, so Output1 leaves the list.
    ComPtr<IPin> output1 = findPin(tee.get(), "Output1");
    ASSERT_EQ(output1->Disconnect(), S_OK);
    // Disconnect acts on one end only. Freeing the sink's end as well means the later refusal
    // comes from the retired pin, not from a sink that is still connected.
    sinks[0]->pin()->Disconnect();
    EXPECT_EQ(pinNames(tee.get()), (std::vector<std::string>{"Input", "Output2", "Output3"}));
    EXPECT_FALSE(findPin(tee.get(), "Output1"));
    EXPECT_TRUE(FAILED(output1->Connect(sinks[0]->pin(), nullptr)));  // a retired pin stays unusable

    // Using up Output3 creates Output4: the number of the retired Output1 is not used again.
    connectSpare();
    EXPECT_EQ(pinNames(tee.get()), (std::vector<std::string>{"Input", "Output2", "Output3", "Output4"}));
}

TEST_F(InfTeeTest, OutputsOfferTheInputTypeOnly) {
    connectInput();
    TestCaptureSink* sink = connectSpare();
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(sink->pin()->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(CMediaType(mt), type);
    // ConnectionMediaType gives the caller its own copy of the type, which has to be freed after
    // the comparison.
    freeMediaType(mt);
    // Same picture size with a different bit depth, so the refusal can only come from comparing
    // against the input's type.
    const CMediaType other = makeRgbVideoType(8, 8, 32);
    EXPECT_EQ(findPin(tee.get(), "Output2")->QueryAccept(&other), S_FALSE);
    // Outputs share one buffer, so a sink must be told not to write into it.
    EXPECT_TRUE(sink->pin()->readOnlyAllocator());
}

TEST_F(InfTeeTest, DeliversEverySampleToEveryConnectedOutput) {
    connectInput();
    TestCaptureSink* a = connectSpare();
    TestCaptureSink* b = connectSpare();
    ASSERT_EQ(runAll(all()), S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(source->pin()->push(filledFrame(192, BYTE(i)), i * 10, i * 10 + 10), S_OK);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    for (TestCaptureSink* sink : {a, b}) {
        const auto got = sink->pin()->received();
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].data, filledFrame(192, BYTE(i)));
            EXPECT_EQ(got[i].start, i * 10);
            // Delivery happens on the thread that pushed, so the samples can be read right after
            // push returns, without waiting.
            EXPECT_EQ(got[i].thread, std::this_thread::get_id());
        }
        EXPECT_EQ(sink->pin()->endOfStreamCount(), 1);
    }
    // Both outputs got the very same buffer: nothing was copied.
    EXPECT_EQ(a->pin()->received()[0].buffer, b->pin()->received()[0].buffer);
}

TEST_F(InfTeeTest, OneRefusingBranchDoesNotStopTheOthers) {
    connectInput();
    TestCaptureSink* a = connectSpare();
    TestCaptureSink* b = connectSpare();
    ASSERT_EQ(runAll(all()), S_OK);
    // Only one branch is stopped, and the push still succeeds because the other accepts the
    // sample. Once both are stopped, nothing accepts it and the source gets the error.
    ASSERT_EQ(b->Stop(), S_OK);
    EXPECT_EQ(source->pin()->push(filledFrame(192, 1), 0, 1), S_OK);
    EXPECT_EQ(a->pin()->receivedCount(), 1u);
    ASSERT_EQ(a->Stop(), S_OK);
    EXPECT_EQ(source->pin()->push(filledFrame(192, 2), 1, 2), VFW_E_WRONG_STATE);
}

TEST(InfTeeRegistration, CreatableByClassId) {
    TestFolders folders;
    ComPtr<IBaseFilter> filter;
    // Goes through the class id instead of the constructor, which checks that the filter is
    // registered with its initial pins.
    ASSERT_EQ(createInstance(CLSID_InfTee, filter), S_OK);
    EXPECT_TRUE(findPin(filter.get(), "Input"));
    EXPECT_TRUE(findPin(filter.get(), "Output1"));
}
