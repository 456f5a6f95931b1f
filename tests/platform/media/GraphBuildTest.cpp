// Filter graph: names, enumeration, removal, direct and intelligent connection, rendering.
#include <gtest/gtest.h>

#include "GraphTestFilters.h"
#include "platform/media/GraphPins.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// Builds small filter graphs from test sources and renderers of chosen media subtypes and checks
// what the graph makes of them. A test adds filters, connects or renders an output pin, and then
// compares the HRESULT with the filters that are really joined, which chainFrom reads back from
// the pins. The names held by the graph are checked as well, because a failed attempt must leave
// no converter behind. Table-driven tests make a new graph for each row, so filters of one row
// cannot affect the next. The file source factory is set outside any graph object, so a test that
// installs one has to clear it again.
ComPtr<IBaseFilter> source(const GUID& subtype = SUBTYPE_A) { return ComPtr<IBaseFilter>(new TestSource(subtype)); }
ComPtr<IBaseFilter> renderer(const GUID& subtype) { return ComPtr<IBaseFilter>(new TestRenderer(subtype)); }

// Classes of the filters from `start` downstream along first output pins.
std::vector<CLSID> chainFrom(IBaseFilter* start) {
    std::vector<CLSID> chain;
    ComPtr<IBaseFilter> f(start);
    // Ends at a filter that has no output pin or whose output leads nowhere, so an unconnected
    // source gives a chain of just itself.
    while (f) {
        chain.push_back(classOf(f.get()));
        auto out = pinOf(f.get(), PINDIR_OUTPUT);
        f = out ? downstreamOf(out.get()) : nullptr;
    }
    return chain;
}

class GraphBuildTest : public ::testing::Test {
protected:
    TestFolders folders_;
    // The test framework makes a new fixture for each test, so this graph starts without filters.
    // It is declared after folders_, hence created later and released earlier.
    ComPtr<IGraphBuilder> graph_ = newGraph();
};

}  // namespace

// Adds two filters per row and looks both up again by name, comparing object pointers, so that a
// renamed second filter cannot hide or replace the first.
TEST_F(GraphBuildTest, DuplicateNamesGetANumberAndLookupIsExact) {
    ASSERT_TRUE(graph_);
    // The first name is taken as it is; stored is the name the second filter must end up with. In
    // the last row the names differ only in case, so they do not clash and the second name stays
    // unchanged.
    struct Case {
        const char* first;
        const char* second;
        HRESULT expected;
        const char* stored;
    } cases[] = {
        {"-ManIns-VS", "-ManIns-VS", VFW_S_DUPLICATE_NAME, "-ManIns-VS 0001"},
        {"Źródło", "Źródło", VFW_S_DUPLICATE_NAME, "Źródło 0001"},
        {"Renderer", "renderer", S_OK, "renderer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto g = newGraph();
        auto a = renderer(SUBTYPE_A), b = renderer(SUBTYPE_A);
        ASSERT_EQ(g->AddFilter(a.get(), c.first), S_OK);
        // VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph, but under another
        // name. A plain SUCCEEDED test would not tell it from S_OK.
        EXPECT_EQ(g->AddFilter(b.get(), c.second), c.expected);
        ComPtr<IBaseFilter> found;
        ASSERT_EQ(g->FindFilterByName(c.stored, found.put()), S_OK);
        EXPECT_EQ(found.get(), b.get());
        FILTER_INFO info{};
        ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, c.stored);
        EXPECT_TRUE(info.pGraph != nullptr);
        // QueryFilterInfo hands out a counted reference to the graph, which the caller must
        // release or the graph would never be freed.
        if (info.pGraph) info.pGraph->Release();
        ASSERT_EQ(g->FindFilterByName(c.first, found.put()), S_OK);
        EXPECT_EQ(found.get(), a.get());
    }
    // The number goes up until a name is free: the second "Src" takes "Src 0001", so the third
    // becomes "Src 0002".
    auto x = renderer(SUBTYPE_A), y = renderer(SUBTYPE_A), z = renderer(SUBTYPE_A);
    graph_->AddFilter(x.get(), "Src");
    graph_->AddFilter(y.get(), "Src");
    EXPECT_EQ(graph_->AddFilter(z.get(), "Src"), VFW_S_DUPLICATE_NAME);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph_->FindFilterByName("Src 0002", found.put()), S_OK);
    EXPECT_EQ(found.get(), z.get());
    // Lookup neither folds case nor trims: "SRC" and "Src " with a trailing blank both miss the
    // stored "Src".
    EXPECT_EQ(graph_->FindFilterByName("SRC", found.put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(graph_->FindFilterByName("Src ", found.put()), VFW_E_NOT_FOUND);
}

TEST_F(GraphBuildTest, EnumeratorGoesOutOfSyncOnRemovalAndResetResyncs) {
    auto a = renderer(SUBTYPE_A), b = renderer(SUBTYPE_A), c = renderer(SUBTYPE_A);
    graph_->AddFilter(a.get(), "a");
    graph_->AddFilter(b.get(), "b");
    graph_->AddFilter(c.get(), "c");
    ComPtr<IEnumFilters> e;
    ASSERT_EQ(graph_->EnumFilters(e.put()), S_OK);
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    ASSERT_EQ(e->Next(1, &f, &got), S_OK);
    // Next returns a counted reference; attach takes it over without adding another.
    ComPtr<IBaseFilter> first = ComPtr<IBaseFilter>::attach(f);
    EXPECT_EQ(first.get(), a.get());
    // Removes a filter the enumerator has not reached yet. Any change to the list makes the
    // enumerator stale, for Skip as well as Next, until Reset.
    ASSERT_EQ(graph_->RemoveFilter(b.get()), S_OK);
    EXPECT_EQ(e->Next(1, &f, &got), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(e->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(e->Reset(), S_OK);
    std::vector<IBaseFilter*> seen;
    while (e->Next(1, &f, &got) == S_OK) {
        // Only the address is kept for comparison, so the reference can go at once; a and c still
        // hold the filters.
        seen.push_back(f);
        f->Release();
    }
    EXPECT_EQ(seen, (std::vector<IBaseFilter*>{a.get(), c.get()}));

    // The tear-down walk of the graph objects: remove, Reset, go on, until nothing is left.
    e->Reset();
    // Each removal makes the enumerator stale again. Without the Reset at the end of the body, the
    // following Next would fail, the loop would end after one filter, and the other would stay in
    // the graph.
    while (e->Next(1, &f, &got) == S_OK) {
        ComPtr<IBaseFilter> victim = ComPtr<IBaseFilter>::attach(f);
        ASSERT_EQ(graph_->RemoveFilter(victim.get()), S_OK);
        e->Reset();
    }
    EXPECT_TRUE(filterNames(graph_.get()).empty());
}

// Both pins hold their end of a connection, so the test asks each side for its peer after the
// removal. The filter must also forget its graph, while the source stays in it.
TEST_F(GraphBuildTest, RemoveFilterDisconnectsBothSidesAndLeavesTheGraph) {
    auto src = source(), rend = renderer(SUBTYPE_A);
    graph_->AddFilter(src.get(), "src");
    graph_->AddFilter(rend.get(), "rend");
    auto out = pinOf(src.get(), PINDIR_OUTPUT);
    ASSERT_EQ(graph_->Connect(out.get(), pinOf(rend.get(), PINDIR_INPUT).get()), S_OK);
    ASSERT_EQ(graph_->RemoveFilter(rend.get()), S_OK);
    EXPECT_FALSE(graphpins::peerOf(out.get()));
    EXPECT_FALSE(graphpins::peerOf(pinOf(rend.get(), PINDIR_INPUT).get()));
    FILTER_INFO info{};
    rend->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
    // The filter object is still alive through rend, but the graph no longer knows it.
    EXPECT_EQ(graph_->RemoveFilter(rend.get()), VFW_E_NOT_FOUND);
    EXPECT_EQ(filterNames(graph_.get()), std::vector<std::string>{"src"});
}

TEST_F(GraphBuildTest, ConnectDirectAndItsErrors) {
    // The outsider is never added to the graph, so its pin is valid but must be refused.
    auto src = source(), rend = renderer(SUBTYPE_A), outsider = renderer(SUBTYPE_A);
    graph_->AddFilter(src.get(), "src");
    graph_->AddFilter(rend.get(), "rend");
    auto out = pinOf(src.get(), PINDIR_OUTPUT), in = pinOf(rend.get(), PINDIR_INPUT);
    // Connect takes the output pin first; the swapped pair must fail without connecting anything,
    // since the same pins are connected properly below.
    EXPECT_EQ(graph_->Connect(in.get(), out.get()), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(graph_->Connect(out.get(), pinOf(outsider.get(), PINDIR_INPUT).get()), VFW_E_NOT_IN_GRAPH);
    ASSERT_EQ(graph_->Connect(out.get(), in.get()), S_OK);
    EXPECT_EQ(filterNames(graph_.get()).size(), 2u);  // nothing inserted
    EXPECT_EQ(graphpins::peerOf(out.get()).get(), in.get());
    EXPECT_EQ(graph_->Connect(out.get(), in.get()), VFW_E_ALREADY_CONNECTED);
}

TEST_F(GraphBuildTest, IntelligentConnectInsertsRegisteredConverters) {
    // The source offers SUBTYPE_A. B needs one converter, C needs two in a row, and no chain of
    // registered converters leads to D, so that attempt must leave the source unconnected.
    struct Case {
        GUID rendererType;
        HRESULT expected;
        std::vector<CLSID> chain;  // from the source to the renderer
    } cases[] = {
        {SUBTYPE_B, S_OK, {CLSID_TestSource, CLSID_TestConvAB, CLSID_TestRenderer}},
        {SUBTYPE_C, S_OK, {CLSID_TestSource, CLSID_TestConvAB, CLSID_TestConvBC, CLSID_TestRenderer}},
        {SUBTYPE_D, VFW_E_CANNOT_CONNECT, {CLSID_TestSource}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(guidToString(c.rendererType));
        auto g = newGraph();
        auto src = source(), rend = renderer(c.rendererType);
        g->AddFilter(src.get(), "src");
        g->AddFilter(rend.get(), "rend");
        EXPECT_EQ(g->Connect(pinOf(src.get(), PINDIR_OUTPUT).get(), pinOf(rend.get(), PINDIR_INPUT).get()), c.expected);
        EXPECT_EQ(chainFrom(src.get()), c.chain);
        // Failed attempts leave nothing behind; successful ones add each converter once.
        EXPECT_EQ(filterNames(g.get()).size(), 2 + (c.chain.size() > 1 ? c.chain.size() - 2 : 0));
    }
    ComPtr<IBaseFilter> conv;
    auto g = newGraph();
    auto src = source(), rend = renderer(SUBTYPE_B);
    g->AddFilter(src.get(), "src");
    g->AddFilter(rend.get(), "rend");
    ASSERT_EQ(g->Connect(pinOf(src.get(), PINDIR_OUTPUT).get(), pinOf(rend.get(), PINDIR_INPUT).get()), S_OK);
    ASSERT_EQ(g->FindFilterByName("Test A to B", conv.put()), S_OK);  // added under its friendly name
    EXPECT_EQ(classOf(conv.get()), CLSID_TestConvAB);
}

TEST_F(GraphBuildTest, BuilderCallbackIsAskedAndCanVetoTheConverter) {
    // created counts converters that were really made. Vetoing the first leaves 0; vetoing the
    // second still gives 1, because the first was already made when the second was refused.
    struct Case {
        std::set<CLSID> vetoed;
        GUID rendererType;
        HRESULT expected;
        int created;
    } cases[] = {
        {{}, SUBTYPE_B, S_OK, 1},
        {{CLSID_TestConvAB}, SUBTYPE_B, VFW_E_CANNOT_CONNECT, 0},
        {{CLSID_TestConvBC}, SUBTYPE_C, VFW_E_CANNOT_CONNECT, 1},  // A->B is made, then undone
    };
    for (const auto& c : cases) {
        auto g = newGraph();
        ComPtr<IAMGraphBuilderCallback> cbRef(new TestBuilderCallback(c.vetoed));
        // Gives access to the recorded calls; the pointer is valid as long as cbRef holds its
        // reference.
        auto* cb = static_cast<TestBuilderCallback*>(cbRef.get());
        ComPtr<IObjectWithSite> site;
        ASSERT_EQ(g.as(site), S_OK);
        // The graph learns of the callback through its site, so this must happen before Connect.
        ASSERT_EQ(site->SetSite(cbRef.get()), S_OK);
        auto src = source(), rend = renderer(c.rendererType);
        g->AddFilter(src.get(), "src");
        g->AddFilter(rend.get(), "rend");
        EXPECT_EQ(g->Connect(pinOf(src.get(), PINDIR_OUTPUT).get(), pinOf(rend.get(), PINDIR_INPUT).get()), c.expected);
        // The converter is offered exactly once in each row, even when it is refused.
        EXPECT_EQ(std::count(cb->selected.begin(), cb->selected.end(), CLSID_TestConvAB), 1);
        EXPECT_EQ(cb->created, c.created);
        if (FAILED(c.expected)) {
            EXPECT_EQ(filterNames(g.get()).size(), 2u);
            EXPECT_FALSE(graphpins::peerOf(pinOf(src.get(), PINDIR_OUTPUT).get()));
        }
        // Detaches the callback while cbRef still holds it; cbRef is declared after g and so goes
        // away before the graph.
        site->SetSite(nullptr);
    }
}

TEST_F(GraphBuildTest, RenderPrefersARendererInTheGraphElseARegisteredOne) {
    {
        auto src = source();
        graph_->AddFilter(src.get(), "src");
        // Only the source was added, so both converters and the final sink must come from the
        // registered filters.
        ASSERT_EQ(graph_->Render(pinOf(src.get(), PINDIR_OUTPUT).get()), S_OK);
        EXPECT_EQ(chainFrom(src.get()),
                  (std::vector<CLSID>{CLSID_TestSource, CLSID_TestConvAB, CLSID_TestConvBC, CLSID_TestSinkC}));
    }
    auto g = newGraph();
    auto src = source(), own = renderer(SUBTYPE_B);
    // A renderer already present wins over the registered sink: the chain stops at B with one
    // converter, although nothing is connected to this renderer beforehand.
    g->AddFilter(own.get(), "-ManIns-RENDERER");
    g->AddFilter(src.get(), "src");
    ASSERT_EQ(g->Render(pinOf(src.get(), PINDIR_OUTPUT).get()), S_OK);
    EXPECT_EQ(chainFrom(src.get()), (std::vector<CLSID>{CLSID_TestSource, CLSID_TestConvAB, CLSID_TestRenderer}));
    auto nowhere = ComPtr<IBaseFilter>(new TestSource(SUBTYPE_D));
    g->AddFilter(nowhere.get(), "d");
    EXPECT_EQ(g->Render(pinOf(nowhere.get(), PINDIR_OUTPUT).get()), VFW_E_CANNOT_RENDER);
    // The four are the renderer, the first source, its one converter and the D source. A failed
    // Render keeps the source that the caller added.
    EXPECT_EQ(filterNames(g.get()).size(), 4u);
}

TEST_F(GraphBuildTest, RenderFileUsesTheFileSourceHook) {
    EXPECT_EQ(graph_->RenderFile("/tmp/none.wmv", nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    std::vector<std::string> asked;
    // The factory records each request in a local vector by reference and chooses the outcome by
    // file ending: refusal, a source that cannot be rendered, or one that can. It hands over a
    // counted reference through out.
    setFileSourceFactory([&](const std::string& file, IBaseFilter** out) -> HRESULT {
        asked.push_back(file);
        if (file.ends_with(".txt")) return VFW_E_UNKNOWN_FILE_TYPE;
        *out = new TestSource(file.ends_with(".d") ? SUBTYPE_D : SUBTYPE_A);
        (*out)->AddRef();
        return S_OK;
    });
    EXPECT_EQ(graph_->RenderFile("/rec/a.txt", nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    EXPECT_EQ(graph_->RenderFile("/rec/x.d", nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_TRUE(filterNames(graph_.get()).empty());  // the source of a file that cannot play is removed
    ASSERT_EQ(graph_->RenderFile("/rec/2024-05-05-[Kamera_3]-14-07-09.wmv", nullptr), S_OK);
    ComPtr<IBaseFilter> src;
    // The source is added under the full path, which is how a caller can find it again.
    ASSERT_EQ(graph_->FindFilterByName("/rec/2024-05-05-[Kamera_3]-14-07-09.wmv", src.put()), S_OK);
    EXPECT_EQ(chainFrom(src.get()).back(), CLSID_TestSinkC);
    // One request for each of the three calls made while the factory was set; failures are not
    // tried a second time.
    EXPECT_EQ(asked.size(), 3u);
    // The factory refers to the local vector, so it must be gone before this test returns.
    setFileSourceFactory(nullptr);
    EXPECT_EQ(graph_->RenderFile("/rec/b.wmv", nullptr), VFW_E_UNKNOWN_FILE_TYPE);
}

namespace {

// A renderer with a volume that can be read back, used to see whether a call made on the graph
// reaches the filter.
class AudioRenderer : public TestRenderer, public IBasicAudio {
public:
    AudioRenderer() : TestRenderer(SUBTYPE_A) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Answers the added interface here and leaves the rest to the base; without this branch a
        // query for IBasicAudio would not find this class's methods.
        if (riid == IID_IBasicAudio) return getInterface(static_cast<IBasicAudio*>(this), ppv);
        return TestRenderer::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT put_Volume(long v) override {
        volume = v;
        return S_OK;
    }
    HRESULT get_Volume(long* v) override {
        *v = volume;
        return S_OK;
    }
    HRESULT put_Balance(long) override { return S_OK; }
    HRESULT get_Balance(long* b) override {
        *b = 0;
        return S_OK;
    }
    long volume = 0;
};

}  // namespace

TEST_F(GraphBuildTest, RendererInterfacesAreAnsweredByTheGraphAndForwarded) {
    ComPtr<IBasicAudio> audio;
    ComPtr<IVideoWindow> window;
    ComPtr<IBasicVideo> video;
    ASSERT_EQ(graph_.as(audio), S_OK);
    ASSERT_EQ(graph_.as(window), S_OK);
    ASSERT_EQ(graph_.as(video), S_OK);
    // The graph hands out these interfaces even while empty, so failure shows up only on the call.
    // The codes differ: audio gives E_NOTIMPL, window and video E_NOINTERFACE.
    EXPECT_EQ(audio->put_Volume(-500), E_NOTIMPL);
    EXPECT_EQ(window->put_Visible(OAFALSE), E_NOINTERFACE);
    long w = 0, h = 0;
    EXPECT_EQ(video->GetVideoSize(&w, &h), E_NOINTERFACE);

    ComPtr<IBaseFilter> plain = renderer(SUBTYPE_A);
    ComPtr<IBaseFilter> sound(new AudioRenderer);
    // The filter without audio is added first, so the graph has to look past it to find the one
    // that takes the volume.
    graph_->AddFilter(plain.get(), "plain");
    graph_->AddFilter(sound.get(), "sound");
    ASSERT_EQ(audio->put_Volume(-2500), S_OK);
    ComPtr<IBasicAudio> direct;
    // Reads the volume from the filter itself, so a value merely remembered by the graph would not
    // pass.
    ASSERT_EQ(sound.as(direct), S_OK);
    long v = 0;
    direct->get_Volume(&v);
    EXPECT_EQ(v, -2500);
    graph_->RemoveFilter(sound.get());
    // With the sound filter gone, the graph must not answer from an old value or a kept pointer.
    EXPECT_EQ(audio->get_Volume(&v), E_NOTIMPL);
}
