// The built-in Null Renderer.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/ComRuntime.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/filters/NullRenderer.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

// Exercises a renderer that throws its input away, from three sides: how it is registered, which
// media types its input pin accepts, and how it counts samples and signals completion. The type
// checks go through real connection attempts from a test source, and the streaming test adds a
// graph that receives the renderer's events. Filters have to be connected before they run, and are
// stopped before they leave the graph.
TEST(NullRenderer, IsABuiltinRendererThatAutomaticBuildingNeverPicks) {
    TestFolders folders;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createInstance(CLSID_NullRenderer, filter), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullRenderer);
    EXPECT_TRUE(filter.as<IAMFilterMiscFlags>());
    EXPECT_TRUE(findPin(filter.get(), "In"));

    const auto all = builtinFilters();
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.clsid == CLSID_NullRenderer; });
    ASSERT_NE(it, all.end());
    // This merit keeps the filter graph manager from trying the filter on its own; creating it by
    // class id, as above, still works.
    EXPECT_EQ(it->merit, MERIT_DO_NOT_USE);
    EXPECT_EQ(it->category, CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(it->pins.size(), 1u);
    EXPECT_FALSE(it->pins[0].output);
    EXPECT_TRUE(it->pins[0].rendered);
}

TEST(NullRenderer, AcceptsAnyWellFormedTypeAndRejectsBrokenOnes) {
    struct Case {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back({"rgb24", makeRgbVideoType(640, 480, 24), true});
    cases.push_back({"pcm", makePcmAudioType(44100, 2, 16), true});
    CMediaType stream(MEDIATYPE_Stream);
    // A type with a subtype but no format block is well formed, so the check must not insist on
    // one.
    stream.SetSubtype(&MEDIASUBTYPE_MJPG);
    stream.SetFormatType(&FORMAT_None);
    cases.push_back({"stream without format block", stream, true});
    BITMAPINFOHEADER mjpg{};
    mjpg.biSize = sizeof mjpg;
    mjpg.biWidth = 640;
    mjpg.biHeight = 480;
    mjpg.biBitCount = 24;
    mjpg.biCompression = makeFourCC('M', 'J', 'P', 'G');
    mjpg.biSizeImage = 640 * 480 * 3;
    cases.push_back({"mjpeg", makeVideoType(MEDIASUBTYPE_MJPG, mjpg), true});

    CMediaType negative = makeRgbVideoType(640, 480, 24);
    // Each broken type starts from a good one and has one thing changed, so the change alone
    // explains the refusal.
    negative.videoInfo()->bmiHeader.biWidth = -640;
    cases.push_back({"negative width", negative, false});
    CMediaType absurd = makeRgbVideoType(640, 480, 24);
    absurd.videoInfo()->bmiHeader.biHeight = 2000000;
    cases.push_back({"absurd height", absurd, false});
    CMediaType hugeImage = makeVideoType(MEDIASUBTYPE_MJPG, mjpg);
    // So close to the top of the 32-bit range that rounding it up or adding a header size could
    // wrap to a small number.
    hugeImage.videoInfo()->bmiHeader.biSizeImage = 0xFFFFFFF0u;
    cases.push_back({"absurd image size", hugeImage, false});
    CMediaType shortBlock = makeRgbVideoType(640, 480, 24);
    // Twenty bytes end well before the bitmap header, which starts at byte 48 of a
    // VIDEOINFOHEADER, so the length has to be checked before any field is read.
    shortBlock.SetFormat(shortBlock.pbFormat, 20);
    cases.push_back({"format block too short", shortBlock, false});
    CMediaType badAudio = makePcmAudioType(44100, 2, 16);
    reinterpret_cast<WAVEFORMATEX*>(badAudio.pbFormat)->nChannels = 0;
    cases.push_back({"no channels", badAudio, false});
    cases.push_back({"no major type", CMediaType(), false});

    for (const Case& c : cases) {
        // A new pair for each case, so a refused connection cannot affect the next one.
        ComPtr<CNullRenderer> renderer(new CNullRenderer());
        ComPtr<TestPushSource> source(new TestPushSource());
        const HRESULT hr = source->pin()->Connect(renderer->InputPin(), &c.type);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK) << c.what;
        } else {
            EXPECT_TRUE(FAILED(hr)) << c.what;
            // A failed attempt must also leave the input pin unconnected.
            EXPECT_FALSE(renderer->InputPin()->IsConnected()) << c.what;
        }
    }
}

TEST(NullRenderer, DiscardsSamplesAndCompletes) {
    ComPtr<TestEventGraph> graph(new TestEventGraph());
    ComPtr<CNullRenderer> renderer(new CNullRenderer());
    ComPtr<TestPushSource> source(new TestPushSource());
    // Joining the graph gives the renderer somewhere to send its completion event.
    graph->AddFilter(renderer.get(), "Null");
    const CMediaType type = makeRgbVideoType(16, 16, 32);
    ASSERT_EQ(source->pin()->Connect(renderer->InputPin(), &type), S_OK);
    ASSERT_EQ(runAll({renderer.get(), source.get()}), S_OK);
    // A 16 x 16 frame at 4 bytes a pixel is 1024 bytes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source->pin()->push(filledFrame(1024, BYTE(i)), i, i + 1), S_OK);
    EXPECT_EQ(renderer->RenderedCount(), 3);
    ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
    // The renderer reports completion once the end of the stream has reached it.
    EXPECT_TRUE(graph->waitForEvent(EC_COMPLETE));
    stopAll({renderer.get(), source.get()});
    graph->RemoveFilter(renderer.get());
}
