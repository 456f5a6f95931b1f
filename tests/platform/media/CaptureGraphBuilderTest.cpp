// Capture graph builder: pins by category and type, rendering streams, finding interfaces
// along the streams.
#include <gtest/gtest.h>

#include "GraphTestFilters.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/GraphPins.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// A capture device with a "Capture" and a "Preview" pin that also is its own crossbar (as a
// V4L2 card with inputs is).
class CaptureDevice : public TestSource, public IAMCrossbar {
public:
    CaptureDevice() : TestSource(SUBTYPE_A, -1, false, 0) {
        HRESULT h = S_OK;
        // Capture is added before Preview, so they are outputs 0 and 1, the indexes by which the
        // tests fetch them with pinOf. The category is set at once on the pin that AddPin returns,
        // since FindPin and RenderStream choose by it.
        AddPin(std::make_unique<TestStream>(&h, this, SUBTYPE_A, "Capture", -1, false))
            ->SetPinCategory(PIN_CATEGORY_CAPTURE);
        AddPin(std::make_unique<TestStream>(&h, this, SUBTYPE_A, "Preview", -1, false))
            ->SetPinCategory(PIN_CATEGORY_PREVIEW);
    }
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The crossbar interface lives on the device object itself, so a search that finds it must
        // give back the same COM identity as the filter; all other requests go on to TestSource.
        if (riid == IID_IAMCrossbar) return getInterface(static_cast<IAMCrossbar*>(this), ppv);
        return TestSource::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT get_PinCounts(long* o, long* i) override {
        *o = 1;
        *i = 4;
        return S_OK;
    }
    HRESULT CanRoute(long, long) override { return S_OK; }
    HRESULT Route(long, long) override { return S_OK; }
    // Route accepts any pair but stores nothing, so input 0 is reported whatever was routed.
    HRESULT get_IsRoutedTo(long, long* i) override {
        *i = 0;
        return S_OK;
    }
    HRESULT get_CrossbarPinInfo(bool, long, long*, long*) override { return E_NOTIMPL; }
};

std::string pinName(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return "(none)";
    // QueryPinInfo adds a reference to the filter it returns, and dropping it here keeps the
    // device from outliving its test.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

class CaptureGraphBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createInstance(CLSID_CaptureGraphBuilder2, builder_), S_OK);
        ASSERT_EQ(builder_->SetFiltergraph(graph_.get()), S_OK);
        graph_->AddFilter(device_.get(), "-ManIns-VS");
    }
    // Declared before graph_, so it is set up before newGraph() runs and torn down after the graph
    // pointer has been released.
    TestFolders folders_;
    ComPtr<IGraphBuilder> graph_ = newGraph();
    ComPtr<ICaptureGraphBuilder2> builder_;
    ComPtr<IBaseFilter> device_{static_cast<CSource*>(new CaptureDevice)};
};

}  // namespace

TEST_F(CaptureGraphBuilderTest, FindPinByCategoryTypeAndIndex) {
    // A null category or type matches any pin, and the index counts among the pins that match.
    // Both outputs carry video, so index 1 of the video pins is Preview, while index 2 lies past
    // the end and fails.
    struct Case {
        const GUID* category;
        const GUID* type;
        int index;
        HRESULT expected;
        const char* pin;
    } cases[] = {
        {&PIN_CATEGORY_CAPTURE, nullptr, 0, S_OK, "Capture"},
        {&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, 0, S_OK, "Preview"},
        {nullptr, &MEDIATYPE_Video, 1, S_OK, "Preview"},
        {nullptr, nullptr, 2, E_FAIL, "(none)"},
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, 0, E_FAIL, "(none)"},
    };
    for (const auto& c : cases) {
        // A new pointer for each case, so a failed search shows up as "(none)" and not as the pin
        // found before.
        ComPtr<IPin> pin;
        EXPECT_EQ(builder_->FindPin(device_.get(), PINDIR_OUTPUT, c.category, c.type, false, c.index, pin.put()),
                  c.expected);
        EXPECT_EQ(pinName(pin.get()), c.pin);
    }
    ComPtr<IGraphBuilder> g;
    ASSERT_EQ(builder_->GetFiltergraph(g.put()), S_OK);
    EXPECT_EQ(g.get(), graph_.get());
    EXPECT_EQ(builder_->SetOutputFileName(&MEDIATYPE_Video, "x", nullptr, nullptr), E_NOTIMPL);
}

TEST_F(CaptureGraphBuilderTest, RenderStreamThroughIntermediateToSinkOrRenderer) {
    // The device puts out SUBTYPE_A and the sink takes SUBTYPE_B, so the two are joined through
    // this converter.
    ComPtr<IBaseFilter> conv(new TestConverter(CLSID_TestConvAB, SUBTYPE_A, SUBTYPE_B));
    ComPtr<IBaseFilter> sink(new TestRenderer(SUBTYPE_B));
    graph_->AddFilter(conv.get(), "conv");
    graph_->AddFilter(sink.get(), "sink");
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device_.get(), conv.get(), sink.get()),
              S_OK);
    auto capture = pinOf(device_.get(), PINDIR_OUTPUT, 0);
    EXPECT_EQ(downstreamOf(capture.get()).get(), conv.get());
    EXPECT_EQ(downstreamOf(pinOf(conv.get(), PINDIR_OUTPUT).get()).get(), sink.get());
    // The capture pin is taken now: asking again for it fails.
    EXPECT_TRUE(FAILED(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, device_.get(), nullptr, sink.get())));

    // Without a sink the preview is rendered by whatever renderer the graph can find.
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, device_.get(), nullptr, nullptr), S_OK);
    auto next = downstreamOf(pinOf(device_.get(), PINDIR_OUTPUT, 1).get());
    // From here the links are followed until a filter has no output pin, so converters the graph
    // may have put in between are passed over and the last filter's class is checked.
    ASSERT_TRUE(next);
    while (auto out = pinOf(next.get(), PINDIR_OUTPUT)) next = downstreamOf(out.get());
    EXPECT_EQ(classOf(next.get()), CLSID_TestSinkC);
}

TEST_F(CaptureGraphBuilderTest, FindInterfaceWalksUpOrDownTheStream) {
    ComPtr<IBaseFilter> conv(new TestConverter(CLSID_TestConvAB, SUBTYPE_A, SUBTYPE_B));
    ComPtr<IBaseFilter> sink(new TestRenderer(SUBTYPE_B));
    graph_->AddFilter(conv.get(), "conv");
    graph_->AddFilter(sink.get(), "sink");
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, device_.get(), conv.get(), sink.get()), S_OK);

    ComPtr<IAMCrossbar> crossbar;
    // The search goes from the sink back through the converter to the device, so it depends on the
    // links made by RenderStream above.
    ASSERT_EQ(builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, sink.get(), IID_IAMCrossbar, crossbar.putVoid()),
              S_OK);
    // Compares identities, as the crossbar and filter interfaces are different pointers into one
    // object.
    EXPECT_TRUE(isSameObject(crossbar.get(), device_.get()));
    EXPECT_EQ(builder_->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, sink.get(), IID_IAMCrossbar, crossbar.putVoid()),
              E_NOINTERFACE);

    ComPtr<IAMFilterMiscFlags> flags;
    // A pin category makes the search start at that pin and go downstream, so the renderer behind
    // the capture pin answers, two links away.
    ASSERT_EQ(
        builder_->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, device_.get(), IID_IAMFilterMiscFlags, flags.putVoid()),
        S_OK);
    EXPECT_TRUE(isSameObject(flags.get(), sink.get()));
    // Nothing renders behind the unconnected preview pin.
    EXPECT_EQ(
        builder_->FindInterface(&PIN_CATEGORY_PREVIEW, nullptr, device_.get(), IID_IAMFilterMiscFlags, flags.putVoid()),
        E_NOINTERFACE);
    ComPtr<IKsPropertySet> ks;  // on the device's pins, found when no category narrows the search
    EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, device_.get(), IID_IKsPropertySet, ks.putVoid()), S_OK);
}
