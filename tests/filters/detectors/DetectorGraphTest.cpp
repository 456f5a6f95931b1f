// The detectors in real filter graphs with the synthetic capture devices: test pattern -> colour
// converter -> video detector -> Null Renderer, and test tone -> audio detector -> Null
// Renderer. The graphs run without a clock, so the devices deliver as fast as the graph takes
// their samples; detection events arrive through IMediaEventEx::GetEvent.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DetectorModules.h"
#include "tests/support/FilterHarness.h"

namespace {

// Sets KAVRO_TEST_DEVICES=1 for the life of the object and restores what was there.
class TestDevicesOn {
public:
    TestDevicesOn() {
        if (const char* old = std::getenv("KAVRO_TEST_DEVICES")) saved_ = old, had_ = true;
        setenv("KAVRO_TEST_DEVICES", "1", 1);
    }
    ~TestDevicesOn() {
        if (had_) {
            setenv("KAVRO_TEST_DEVICES", saved_.c_str(), 1);
        } else {
            unsetenv("KAVRO_TEST_DEVICES");
        }
    }

private:
    std::string saved_;
    bool had_ = false;
};

// The device of `category` listed by the system device enumerator under `name`.
ComPtr<IBaseFilter> openDevice(REFCLSID category, const std::string& name) {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(createInstance(CLSID_SystemDeviceEnum, devices), S_OK);
    ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(category, monikers.put(), 0) != S_OK) return {};
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT friendly;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) ||
            FAILED(bag->Read("FriendlyName", &friendly, nullptr)) || friendly.bstrVal != name)
            continue;
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid()), S_OK);
        return filter;
    }
    ADD_FAILURE() << "no device " << name;
    return {};
}

class Graph {
public:
    Graph() {
        EXPECT_EQ(createInstance(CLSID_FilterGraph, builder), S_OK);
        builder.as(control);
        builder.as(events);
        ComPtr<IMediaFilter> timing;
        builder.as(timing);
        EXPECT_EQ(timing->SetSyncSource(nullptr), S_OK);
    }
    ~Graph() {
        if (control) control->Stop();
    }
    ComPtr<IBaseFilter> add(ComPtr<IBaseFilter> filter, const char* name) {
        EXPECT_TRUE(filter) << name;
        if (filter) {
            EXPECT_TRUE(SUCCEEDED(builder->AddFilter(filter.get(), name))) << name;
        }
        return filter;
    }
    HRESULT connect(IBaseFilter* from, const char* outPin, IBaseFilter* to, const char* inPin) {
        return builder->Connect(DetectorModules::pin(from, outPin).get(), DetectorModules::pin(to, inPin).get());
    }
    // The next EC_DETECTION_CHANGED (other events are skipped); false when none comes within
    // the safety bound.
    bool nextDetection(LONG_PTR* kind, LONG_PTR* state) {
        for (;;) {
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 20000) != S_OK) return false;
            events->FreeEventParams(code, p1, p2);
            if (code == EC_DETECTION_CHANGED) {
                *kind = p1;
                *state = p2;
                return true;
            }
        }
    }

    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
};

class DetectorGraph : public DetectorModules {
protected:
    // The moving test pattern through the colour converter and a video detector into a Null
    // Renderer, connected in `g`.
    void patternThroughDetector(Graph& g, ComPtr<IBaseFilter>* detector) {
        ComPtr<IBaseFilter> camera = g.add(openDevice(CLSID_VideoInputDeviceCategory, "Kavro Test Pattern"), "camera");
        ComPtr<IBaseFilter> colour = g.add(createFilter(CLSID_Colour), "colour");
        *detector = g.add(createFilter(CLSID_KavroCCTVVF), "-ManIns-KvCCTTVVF");
        ComPtr<IBaseFilter> renderer = g.add(createFilter(CLSID_NullRenderer), "renderer");
        ASSERT_TRUE(camera && colour && *detector && renderer);
        ASSERT_EQ(g.connect(camera.get(), "Capture", colour.get(), "Input"), S_OK);
        ASSERT_EQ(g.connect(colour.get(), "Output", detector->get(), "Input"), S_OK);
        ASSERT_EQ(g.connect(detector->get(), "Output", renderer.get(), "In"), S_OK);
    }

    TestDevicesOn devices_;
};

TEST_F(DetectorGraph, MovingTestPatternIsDetectedAndKeptAsAPicture) {
    Graph g;
    ComPtr<IBaseFilter> detector;
    ASSERT_NO_FATAL_FAILURE(patternThroughDetector(g, &detector));
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(pin(detector.get(), "Input")->ConnectionMediaType(&connected), S_OK);
    const CMediaType type(connected);
    freeMediaType(connected);

    ComPtr<IKavroCCTVVF> vf;
    ASSERT_EQ(detector.as(vf), S_OK);
    const TShortString font = makeShortString("DejaVu Sans");
    const TShortString caption = makeShortString("Kamera 3");
    ASSERT_EQ(vf->SetParams(0, 8, 8, &font, 16, 0xFFFFFF, 0x000000, &caption), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));

    LONG_PTR kind = 0, state = 0;
    ASSERT_TRUE(g.nextDetection(&kind, &state));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(state, 1);
    int32_t level = 0;
    EXPECT_EQ(vf->GetMotionLevel(&level), S_OK);
    EXPECT_GT(level, 0);

    int32_t size = 0;
    ASSERT_EQ(vf->GetCurrentImage(&size, nullptr), S_OK);
    std::vector<BYTE> image(static_cast<size_t>(size));
    ASSERT_EQ(vf->GetCurrentImage(&size, image.data()), S_OK);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, type.videoInfo()->bmiHeader.biWidth);
    EXPECT_EQ(header.biHeight, type.videoInfo()->bmiHeader.biHeight);
    EXPECT_EQ(size_t(size), header.biSize + header.biSizeImage);

    // No level can exceed 255: the next analysed frame ends the detection at once, because the
    // settings change also restarts the detector.
    ASSERT_EQ(vf->SetParams(255, 0, 0, &font, 16, 0xFFFFFF, 0x000000, &caption), S_OK);
    ASSERT_TRUE(g.nextDetection(&kind, &state));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(state, 0);
    g.control->Stop();
}

// A snapshot of the running graph; false when none comes within the safety bound.
bool waitForSnapshot(IKavroCCTVVF* vf, std::vector<BYTE>* image) {
    for (int i = 0; i < 2000; ++i) {
        int32_t size = 0;
        if (vf->GetCurrentImage(&size, nullptr) == S_OK) {
            image->assign(size_t(size), 0);
            if (vf->GetCurrentImage(&size, image->data()) == S_OK) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The converter's pool is a single buffer; the detector holds its picture in one more. The graph
// stops while a picture is held (the stop neither waits nor leaves a buffer out) and runs again.
TEST_F(DetectorGraph, RunsStopsAndRunsAgainWhileHoldingAPicture) {
    Graph g;
    ComPtr<IBaseFilter> detector;
    ASSERT_NO_FATAL_FAILURE(patternThroughDetector(g, &detector));
    ComPtr<IKavroCCTVVF> vf;
    ASSERT_EQ(detector.as(vf), S_OK);
    const TShortString font = makeShortString("DejaVu Sans");
    const TShortString caption = makeShortString("Wejście główne");
    ASSERT_EQ(vf->SetParams(-1, 8, 8, &font, 16, 0xFFFFFF, 0x000000, &caption), S_OK);
    ComPtr<IMemInputPin> input = pin(detector.get(), "Input").as<IMemInputPin>();
    ASSERT_TRUE(input);
    ComPtr<IMemAllocator> pool;
    ASSERT_EQ(input->GetAllocator(pool.put()), S_OK);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        std::vector<BYTE> image;
        // Two pictures: frames go on after the first one was held and taken.
        ASSERT_TRUE(waitForSnapshot(vf.get(), &image));
        ASSERT_TRUE(waitForSnapshot(vf.get(), &image));
        // A third stays held while the graph stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int32_t size = 0;
        ASSERT_EQ(vf->GetCurrentImage(&size, nullptr), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.control->Stop()));
        EXPECT_EQ(vf->GetCurrentImage(&size, nullptr), E_FAIL);
        // Properties can be set only while no sample is out.
        ALLOCATOR_PROPERTIES props{}, actual{};
        ASSERT_EQ(pool->GetProperties(&props), S_OK);
        EXPECT_EQ(pool->SetProperties(&props, &actual), S_OK);
    }
}

// A source pushing frames of each format the station's cameras deliver straight to the detector
// (no converter) in a real graph: moving frames are detected, the picture is a 24-bit RGB bitmap
// for RGB24 and I420 alike, and the graph stops while it is held and leaves no buffer out.
TEST_F(DetectorGraph, PushedFramesOfEachFormatAreDetectedAndKeptAsRgb24) {
    struct Case {
        const char* name;
        CMediaType type;
        std::vector<BYTE> (*frame)(const CMediaType& type, int i);
    };
    const Case cases[] = {
        {"RGB24", makeRgbVideoType(320, 240, 24),
         [](const CMediaType& t, int i) {
             return testframes::i420ToRgb24(t, testframes::i420Pattern(t, i % 3, 10 * i, 5 * i));
         }},
        {"I420", testframes::i420(320, 240),
         [](const CMediaType& t, int i) { return testframes::i420Pattern(t, i % 3, 10 * i, 5 * i); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Graph g;
        ComPtr<TestPushSource> source(new TestPushSource());
        source->pin()->offered = {k.type};
        g.add(ComPtr<IBaseFilter>(source.get()), "source");
        ComPtr<IBaseFilter> detector = g.add(createFilter(CLSID_KavroCCTVVF), "-ManIns-KvCCTTVVF");
        ComPtr<IBaseFilter> renderer = g.add(createFilter(CLSID_NullRenderer), "renderer");
        ASSERT_TRUE(detector && renderer);
        ASSERT_EQ(g.connect(source.get(), "Out", detector.get(), "Input"), S_OK);
        ASSERT_EQ(g.connect(detector.get(), "Output", renderer.get(), "In"), S_OK);
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(pin(detector.get(), "Input")->ConnectionMediaType(&connected), S_OK);
        EXPECT_EQ(CMediaType(connected), k.type);
        freeMediaType(connected);

        ComPtr<IKavroCCTVVF> vf;
        ASSERT_EQ(detector.as(vf), S_OK);
        const TShortString font = makeShortString("DejaVu Sans");
        const TShortString caption = makeShortString("Kamera 3");
        ASSERT_EQ(vf->SetParams(0, 8, 8, &font, 16, 0xFFFFFF, 0x000000, &caption), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(
                source->pin()->push(k.frame(k.type, i), testframes::ms(2500 + 300 * i), testframes::ms(2540 + 300 * i)),
                S_OK);
        LONG_PTR kind = 0, state = 0;
        ASSERT_TRUE(g.nextDetection(&kind, &state));
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(state, 1);

        int32_t size = 0;
        ASSERT_EQ(vf->GetCurrentImage(&size, nullptr), S_OK);
        std::vector<BYTE> image(static_cast<size_t>(size));
        ASSERT_EQ(vf->GetCurrentImage(&size, image.data()), S_OK);
        BITMAPINFOHEADER header{};
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, 320);
        EXPECT_EQ(header.biHeight, 240);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, uint32_t(BI_RGB));
        EXPECT_EQ(size_t(size), header.biSize + header.biSizeImage);

        ASSERT_EQ(source->pin()->push(k.frame(k.type, 9), testframes::ms(5500), testframes::ms(5540)), S_OK);
        ASSERT_EQ(vf->GetCurrentImage(&size, nullptr), S_OK);  // held while the graph stops
        ASSERT_TRUE(SUCCEEDED(g.control->Stop()));
        EXPECT_EQ(vf->GetCurrentImage(&size, nullptr), E_FAIL);
        ALLOCATOR_PROPERTIES props{}, actual{};
        IMemAllocator* pool = source->pin()->PeekAllocator();
        ASSERT_EQ(pool->GetProperties(&props), S_OK);
        EXPECT_EQ(pool->SetProperties(&props, &actual), S_OK);  // only while no sample is out
    }
}

TEST_F(DetectorGraph, TestToneIsDetectedAtItsPeakLevel) {
    Graph g;
    ComPtr<IBaseFilter> microphone = g.add(openDevice(CLSID_AudioInputDeviceCategory, "Kavro Test Tone"), "microphone");
    ComPtr<IBaseFilter> detector = g.add(createFilter(CLSID_KavroCCTVAF), "-ManIns-KvCCTTVAF");
    ComPtr<IBaseFilter> renderer = g.add(createFilter(CLSID_NullRenderer), "renderer");
    ASSERT_TRUE(microphone && detector && renderer);
    ASSERT_EQ(g.connect(microphone.get(), "Capture", detector.get(), "Input"), S_OK);
    ASSERT_EQ(g.connect(detector.get(), "Output", renderer.get(), "In"), S_OK);
    ComPtr<IKavroCCTVAF> af;
    ASSERT_EQ(detector.as(af), S_OK);
    ASSERT_EQ(af->SetThreshold(10), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));

    LONG_PTR kind = 0, state = 0;
    ASSERT_TRUE(g.nextDetection(&kind, &state));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(state, 1);
    int32_t level = 0;
    EXPECT_EQ(af->GetSoundLevel(&level), S_OK);
    // The tone's amplitude is half of full scale: a peak near 64 of 128.
    EXPECT_GE(level, 60);
    EXPECT_LE(level, 64);
    g.control->Stop();
}

}  // namespace
