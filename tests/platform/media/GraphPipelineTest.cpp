// A whole capture chain on the built-in filters: the test pattern device (YUYV) found through the
// device enumerator, the colour converter put in by intelligent connect, and a renderer that
// accepts only RGB; the chain runs, pauses, stops and runs again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GraphTestFilters.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/Moniker.h"
#include "tests/support/TestFolders.h"

using namespace graphtest;

namespace {

// Takes RGB32 with a VIDEOINFOHEADER, nothing else (the pattern device itself offers YUYV and
// RGB24, so only a converter can feed it); checks every frame's size.
class RgbRenderer : public CBaseRenderer {
public:
    RgbRenderer() : CBaseRenderer("RgbRenderer", nullptr, CLSID_TestRenderer) {}
    HRESULT CheckMediaType(const CMediaType* t) override {
        if (t->majortype != MEDIATYPE_Video || t->formattype != FORMAT_VideoInfo || !t->videoInfo())
            return VFW_E_TYPE_NOT_ACCEPTED;
        return t->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(const CMediaType* t) override {
        std::lock_guard lk(lock_);
        expectedBytes_ = long(dibImageSize(t->videoInfo()->bmiHeader));
        return S_OK;
    }
    HRESULT OnStartStreaming() override {
        std::lock_guard lk(lock_);
        frames_ = badFrames_ = 0;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* s) override {
        {
            std::lock_guard lk(lock_);
            ++frames_;
            if (s->GetActualDataLength() != expectedBytes_) ++badFrames_;
        }
        changed_.notify_all();
        return S_OK;
    }
    bool waitForFrames(long n) {
        std::unique_lock lk(lock_);
        return changed_.wait_for(lk, std::chrono::seconds(20), [&] { return frames_ >= n; });
    }
    long badFrames() {
        std::lock_guard lk(lock_);
        return badFrames_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    long expectedBytes_ = 0;  // guarded by lock_
    long frames_ = 0;         // guarded by lock_
    long badFrames_ = 0;      // guarded by lock_
};

ComPtr<IMoniker> findDevice(const char* name) {
    ComPtr<ICreateDevEnum> devEnum;
    createInstance(CLSID_SystemDeviceEnum, devEnum);
    ComPtr<IEnumMoniker> e;
    if (!devEnum || devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.put(), 0) != S_OK) return nullptr;
    IMoniker* m = nullptr;
    ULONG got = 0;
    while (e->Next(1, &m, &got) == S_OK) {
        ComPtr<IMoniker> mk = ComPtr<IMoniker>::attach(m);
        if (monikerProperty(m, "FriendlyName") == name) return mk;
    }
    return nullptr;
}

}  // namespace

TEST(GraphPipelineTest, TestPatternThroughInsertedColourConverterToRgbRenderer) {
    TestFolders folders;
    const char* old = std::getenv("KAVRO_TEST_DEVICES");
    const std::string saved = old ? old : "";
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    auto moniker = findDevice("Kavro Test Pattern");
    if (old)
        setenv("KAVRO_TEST_DEVICES", saved.c_str(), 1);
    else
        unsetenv("KAVRO_TEST_DEVICES");
    ASSERT_TRUE(moniker);
    EXPECT_EQ(monikerProperty(moniker.get(), "DevicePath"), "test:pattern");
    EXPECT_EQ(monikerProperty(moniker.get(), "CLSID"), guidToString(CLSID_KavroTestPatternSource));

    ComPtr<IBaseFilter> source;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.putVoid()), S_OK);
    auto* rendImpl = new RgbRenderer;
    ComPtr<IBaseFilter> rend(rendImpl);
    auto graph = newGraph();
    ASSERT_EQ(graph->AddFilter(source.get(), "-ManIns-VS"), S_OK);
    ASSERT_EQ(graph->AddFilter(rend.get(), "-ManIns-RENDERER"), S_OK);

    auto capture = pinOf(source.get(), PINDIR_OUTPUT);
    ASSERT_EQ(graph->Connect(capture.get(), pinOf(rend.get(), PINDIR_INPUT).get()), S_OK);
    auto middle = downstreamOf(capture.get());
    ASSERT_TRUE(middle);
    EXPECT_EQ(classOf(middle.get()), CLSID_Colour);
    EXPECT_EQ(downstreamOf(pinOf(middle.get(), PINDIR_OUTPUT).get()).get(), rend.get());
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(capture->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUYV);
    freeMediaType(mt);

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.as(control), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(rendImpl->waitForFrames(3));
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(rendImpl->waitForFrames(3));  // counted afresh: frames arrive after the restart
    EXPECT_EQ(rendImpl->badFrames(), 0);
    EXPECT_EQ(control->Stop(), S_OK);
}
