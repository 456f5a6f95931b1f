// The video motion detector filter, created through its module and driven through the test
// harness (frames with time stamps the test chooses): accepted types, buffer negotiation,
// detection events, the kept picture and the settings.
#include <algorithm>
#include <cstring>

#include "DetectorModules.h"
#include "tests/support/FilterHarness.h"

namespace {

using testframes::ms;

constexpr uint32_t kSilver = 0xC0C0C0;  // transparent stamp background

// Harness source -> detector -> harness sink, in a stand-in graph that records events.
class VideoChain {
public:
    explicit VideoChain(const CMediaType& type) : type_(type) {
        filter = DetectorModules::createFilter(CLSID_KavroCCTVVF);
        filter.as(detector);
        graph->AddFilter(filter.get(), kKavroCCTVVFName);
    }
    ~VideoChain() {
        stop();
        graph->RemoveFilter(filter.get());
    }

    HRESULT connect() {
        source->pin()->offered = {type_};
        HRESULT hr = source->pin()->Connect(DetectorModules::pin(filter.get(), "Input").get(), &type_);
        if (FAILED(hr)) return hr;
        return DetectorModules::pin(filter.get(), "Output")->Connect(sink->pin(), nullptr);
    }
    HRESULT run() { return runAll({sink.get(), filter.get(), source.get()}); }
    HRESULT stop() { return stopAll({sink.get(), filter.get(), source.get()}); }

    HRESULT push(const std::vector<BYTE>& frame, REFERENCE_TIME start) {
        return source->pin()->push(frame, start, start + ms(40));
    }
    // As push, but the source takes its buffer without waiting: VFW_E_TIMEOUT when the pool has
    // none free.
    HRESULT pushWithoutWaiting(const std::vector<BYTE>& frame, REFERENCE_TIME start) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = pool()->GetBuffer(sample.put(), nullptr, nullptr, AM_GBF_NOWAIT);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memcpy(p, frame.data(), frame.size());
        sample->SetActualDataLength(long(frame.size()));
        REFERENCE_TIME stop = start + ms(40);
        sample->SetTime(&start, &stop);
        return source->pin()->pushSample(sample.get());
    }
    // The source's buffers (shared with the detector and the sink).
    IMemAllocator* pool() const { return source->pin()->PeekAllocator(); }
    // Buffers of the running pool nobody holds.
    int freeBuffers() {
        std::vector<ComPtr<IMediaSample>> taken;
        for (;;) {
            ComPtr<IMediaSample> s;
            if (pool()->GetBuffer(s.put(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) break;
            taken.push_back(s);
        }
        return int(taken.size());
    }
    int poolSize() {
        ALLOCATOR_PROPERTIES props{};
        EXPECT_EQ(pool()->GetProperties(&props), S_OK);
        return props.cBuffers;
    }
    std::vector<BYTE> frame(BYTE value) const { return testframes::uniform(type_, value); }

    HRESULT setParams(int32_t threshold, int32_t x = 0, int32_t y = 0, uint32_t textColor = 0x0000FF,
                      uint32_t backColor = kSilver, const char* caption = "Kamera 1", int32_t fontSize = 20) {
        const TShortString font = makeShortString("DejaVu Sans");
        const TShortString text = makeShortString(caption);
        return detector->SetParams(threshold, x, y, &font, fontSize, textColor, backColor, &text);
    }
    int32_t level() {
        int32_t l = -1;
        EXPECT_EQ(detector->GetMotionLevel(&l), S_OK);
        return l;
    }
    // The (Param1, Param2) of every EC_DETECTION_CHANGED so far.
    std::vector<std::pair<LONG_PTR, LONG_PTR>> detections() {
        std::vector<std::pair<LONG_PTR, LONG_PTR>> out;
        for (const auto& e : graph->events())
            if (e.code == EC_DETECTION_CHANGED) out.emplace_back(e.param1, e.param2);
        return out;
    }
    // GetCurrentImage as the capture engine calls it: size first, then the picture.
    HRESULT currentImage(std::vector<BYTE>* image) {
        int32_t size = 0;
        HRESULT hr = detector->GetCurrentImage(&size, nullptr);
        if (FAILED(hr)) return hr;
        image->assign(size_t(size), 0);
        return detector->GetCurrentImage(&size, image->data());
    }
    const CMediaType& type() const { return type_; }

    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ComPtr<IBaseFilter> filter;
    ComPtr<IKavroCCTVVF> detector;

private:
    CMediaType type_;
};

CMediaType rgb(uint16_t bitCount, int32_t width = 32, int32_t height = 16) {
    return makeRgbVideoType(width, height, bitCount);
}

CMediaType withHeader(const CMediaType& base, void (*change)(CMediaType&)) {
    CMediaType t(base);
    change(t);
    return t;
}

class VideoDetectorFilter : public DetectorModules {};

// --- media types and buffers ---------------------------------------------------------------------------

struct TypeCase {
    const char* name;
    CMediaType type;
    bool accepted;
};

std::vector<TypeCase> typeCases() {
    BITMAPINFOHEADER h565 = rgb(16).videoInfo()->bmiHeader;
    using testframes::i420;
    return {
        {"I420", i420(32, 16), true},
        {"I420 with a negative height",
         withHeader(i420(32, 16), [](CMediaType& t) { t.videoInfo()->bmiHeader.biHeight = -16; }), true},
        {"I420 with room to spare",
         withHeader(i420(32, 16), [](CMediaType& t) { t.videoInfo()->bmiHeader.biSizeImage += 64; }), true},
        {"I420 of odd width", i420(33, 16), false},
        {"I420 of odd height", i420(32, 15), false},
        {"I420 shorter than a frame",
         withHeader(i420(32, 16), [](CMediaType& t) { t.videoInfo()->bmiHeader.biSizeImage -= 1; }), false},
        {"I420 with 16 bits", withHeader(i420(32, 16), [](CMediaType& t) { t.videoInfo()->bmiHeader.biBitCount = 16; }),
         false},
        {"I420 with BI_RGB",
         withHeader(i420(32, 16), [](CMediaType& t) { t.videoInfo()->bmiHeader.biCompression = BI_RGB; }), false},
        {"I420 without VIDEOINFOHEADER", withHeader(i420(32, 16), [](CMediaType& t) { t.formattype = FORMAT_None; }),
         false},
        {"RGB24", rgb(24), true},
        {"RGB32", rgb(32), true},
        {"RGB555", makeVideoType(MEDIASUBTYPE_RGB555, rgb(16).videoInfo()->bmiHeader), true},
        {"RGB565 with BI_RGB", makeVideoType(MEDIASUBTYPE_RGB565, h565), true},
        {"RGB8", makeVideoType(MEDIASUBTYPE_RGB8, rgb(8).videoInfo()->bmiHeader), true},
        {"YUY2", withHeader(rgb(16), [](CMediaType& t) { t.subtype = MEDIASUBTYPE_YUY2; }), false},
        {"top-down RGB24", withHeader(rgb(24), [](CMediaType& t) { t.videoInfo()->bmiHeader.biHeight = -16; }), false},
        {"RGB565 with BI_BITFIELDS",
         withHeader(makeVideoType(MEDIASUBTYPE_RGB565, h565),
                    [](CMediaType& t) { t.videoInfo()->bmiHeader.biCompression = BI_BITFIELDS; }),
         false},
        {"RGB24 subtype with 4 bits per pixel",
         withHeader(rgb(24), [](CMediaType& t) { t.videoInfo()->bmiHeader.biBitCount = 4; }), false},
        {"audio", makePcmAudioType(8000, 1, 16), false},
        {"video without VIDEOINFOHEADER", withHeader(rgb(24), [](CMediaType& t) { t.formattype = FORMAT_None; }),
         false},
    };
}

TEST_F(VideoDetectorFilter, AcceptsBottomUpUncompressedRgbAndI420Only) {
    for (const TypeCase& c : typeCases()) {
        ComPtr<IBaseFilter> filter = createFilter(CLSID_KavroCCTVVF);
        EXPECT_EQ(pin(filter.get(), "Input")->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.name;
    }
}

TEST_F(VideoDetectorFilter, OutputTypeIsTheInputType) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    EXPECT_EQ(CMediaType(c.sink->pin()->CurrentMediaType()), c.type());
}

// Upstream asks for buffers smaller than a frame: the detector raises them to biSizeImage.
TEST_F(VideoDetectorFilter, BuffersHoldAWholeFrame) {
    VideoChain c(rgb(24, 320, 240));
    c.source->pin()->bufferRequest = {1, 100, 1, 0};
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    EXPECT_EQ(c.push(c.frame(7), ms(100)), S_OK);
    ASSERT_EQ(c.sink->pin()->receivedCount(), 1u);
    EXPECT_EQ(c.sink->pin()->received()[0].data, c.frame(7));
}

// --- detection -----------------------------------------------------------------------------------------

TEST_F(VideoDetectorFilter, RaisesOnceHoldsFiveSecondsAndFallsOnce) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(10), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    ASSERT_EQ(c.push(c.frame(0), ms(2500)), S_OK);  // first analysed frame: nothing to compare with
    EXPECT_EQ(c.level(), 0);
    ASSERT_EQ(c.push(c.frame(255), ms(3000)), S_OK);
    EXPECT_EQ(c.level(), 255);
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{2, 1}}));
    for (int64_t t = 3500; t <= 8000; t += 500) {  // 8000: exactly 5 s after the last motion
        ASSERT_EQ(c.push(c.frame(255), ms(t)), S_OK);
        EXPECT_EQ(c.level(), 0);
    }
    EXPECT_EQ(c.detections().size(), 1u);
    ASSERT_EQ(c.push(c.frame(255), ms(8300)), S_OK);
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{2, 1}, {2, 0}}));
    ASSERT_EQ(c.push(c.frame(255), ms(9000)), S_OK);
    EXPECT_EQ(c.detections().size(), 2u);
    // Every frame was passed on.
    EXPECT_EQ(c.sink->pin()->receivedCount(), 14u);
}

// I420 frames are analysed as their 24-bit RGB pictures: the same levels and events, frame by
// frame, as the pictures pushed as RGB24 (a frame between analysed ones, one exactly a quarter
// of a second after the one before among them, is skipped on both).
TEST_F(VideoDetectorFilter, I420LevelsAreTheLevelsOfTheFramesAsRgb24) {
    using testframes::i420Pattern;
    struct Frame {
        int64_t ms;
        int seed, x, y;  // i420Pattern
    };
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<Frame> frames;
    };
    const std::vector<Frame> sequence = {{2500, 0, 0, 0},  {3000, 0, 10, 4}, {3100, 3, 0, 0},  {3500, 0, 10, 4},
                                         {3750, 2, 0, 0},  {3751, 1, 10, 4}, {4600, 1, 20, 8}, {4700, 2, 2, 2},
                                         {5200, 2, 20, 8}, {5800, 3, 0, 10}};
    const Case cases[] = {
        {"34x18 (rows padded in RGB24)", 34, 18, sequence},
        {"320x240", 320, 240, sequence},
        {"2x2", 2, 2, {{2500, 0, 0, 0}, {3000, 2, 0, 0}, {3500, 2, 1, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CMediaType yuv = testframes::i420(k.width, k.height);
        VideoChain i(yuv), r(testframes::rgb24Of(yuv));
        for (VideoChain* c : {&i, &r}) {
            ASSERT_EQ(c->connect(), S_OK);
            ASSERT_EQ(c->setParams(3), S_OK);
            ASSERT_EQ(c->run(), S_OK);
        }
        int moved = 0;
        for (const Frame& f : k.frames) {
            const std::vector<BYTE> frame = i420Pattern(yuv, f.seed, f.x, f.y);
            ASSERT_EQ(i.push(frame, ms(f.ms)), S_OK);
            ASSERT_EQ(r.push(testframes::i420ToRgb24(yuv, frame), ms(f.ms)), S_OK);
            EXPECT_EQ(i.level(), r.level()) << "frame at " << f.ms << " ms";
            moved += i.level() > 0;
        }
        EXPECT_GT(moved, 0);
        EXPECT_FALSE(r.detections().empty());
        EXPECT_EQ(i.detections(), r.detections());
        // The frames left the filter as they came.
        ASSERT_EQ(i.sink->pin()->receivedCount(), k.frames.size());
        EXPECT_EQ(i.sink->pin()->received().front().data, i420Pattern(yuv, 0, 0, 0));
    }
}

TEST_F(VideoDetectorFilter, ThresholdMinusOneStopsAnalysisAndEvents) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(10), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    c.push(c.frame(0), ms(2500));
    c.push(c.frame(255), ms(3000));
    ASSERT_EQ(c.detections().size(), 1u);
    ASSERT_EQ(c.setParams(-1), S_OK);
    EXPECT_EQ(c.level(), 255);  // no frame has applied the new settings yet
    for (int64_t t = 3500; t <= 12000; t += 500) c.push(c.frame(t % 1000 ? 0 : 255), ms(t));
    EXPECT_EQ(c.level(), 0);  // reset by the settings change, then never analysed again
    // Switching detection off while detected sends no falling event...
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{2, 1}}));
    // ...the notified state stays 1, so switching it on again over a still picture reports the end.
    ASSERT_EQ(c.setParams(10), S_OK);
    c.push(c.frame(0), ms(12500));
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{2, 1}, {2, 0}}));
}

TEST_F(VideoDetectorFilter, FramesWithoutTimeStampsPassUnanalysed) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(0), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    TestPushPin::Frame f;
    for (BYTE v : {0, 255, 0, 255}) {
        f.data = c.frame(v);
        ASSERT_EQ(c.source->pin()->push(f), S_OK);
    }
    EXPECT_EQ(c.sink->pin()->receivedCount(), 4u);
    EXPECT_TRUE(c.detections().empty());
    EXPECT_EQ(c.level(), 0);
}

// A filter that was never configured has threshold 0: any change counts.
TEST_F(VideoDetectorFilter, UnconfiguredFilterDetectsAnyChange) {
    VideoChain c(rgb(32));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    std::vector<BYTE> f = c.frame(100);
    c.push(f, ms(2500));
    f[37] = 104;  // one byte: level (4 / 4) / 4 = 0
    c.push(f, ms(3000));
    EXPECT_TRUE(c.detections().empty());
    f[37] = 120;  // 16 more than the frame before: (16 / 4) / 4 = 1
    c.push(f, ms(3500));
    EXPECT_EQ(c.level(), 1);
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{2, 1}}));
}

// The stamp changes the frames that leave the filter; detection sees them as they arrived.
TEST_F(VideoDetectorFilter, DetectionRunsBeforeTheStamp) {
    VideoChain c(rgb(24, 320, 240));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(0, 10, 10), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    for (int64_t t = 2500; t <= 6000; t += 500) ASSERT_EQ(c.push(c.frame(50), ms(t)), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_NE(got.back().data, c.frame(50));  // stamped
    EXPECT_EQ(c.level(), 0);
    EXPECT_TRUE(c.detections().empty());
}

// --- the kept picture ----------------------------------------------------------------------------------

TEST_F(VideoDetectorFilter, GetCurrentImageHandsEachPictureOutOnce) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(-1), S_OK);
    std::vector<BYTE> image;
    EXPECT_EQ(c.currentImage(&image), E_FAIL);  // stopped: nothing kept
    ASSERT_EQ(c.run(), S_OK);
    EXPECT_EQ(c.currentImage(&image), E_FAIL);  // no frame yet

    const BITMAPINFOHEADER& header = c.type().videoInfo()->bmiHeader;
    const int32_t total = int32_t(header.biSize + header.biSizeImage);
    c.push(c.frame(10), ms(0));
    c.push(c.frame(20), ms(40));
    int32_t size = 0;
    ASSERT_EQ(c.detector->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, total);
    std::vector<BYTE> small(size_t(total - 1));
    size = total - 1;
    EXPECT_EQ(c.detector->GetCurrentImage(&size, small.data()), E_OUTOFMEMORY);

    // Without the stamp the first frame after the last successful call is kept.
    ASSERT_EQ(c.currentImage(&image), S_OK);
    ASSERT_EQ(image.size(), size_t(total));
    EXPECT_EQ(std::memcmp(image.data(), &header, sizeof header), 0);
    EXPECT_EQ(std::vector<BYTE>(image.begin() + header.biSize, image.end()), c.frame(10));
    EXPECT_EQ(c.currentImage(&image), E_FAIL);  // taken already
    c.push(c.frame(30), ms(80));
    c.push(c.frame(40), ms(120));
    ASSERT_EQ(c.currentImage(&image), S_OK);
    EXPECT_EQ(image.back(), 30);
}

TEST_F(VideoDetectorFilter, WithTheStampTheLatestFrameIsKept) {
    // Stamps at the corners and the edges (partly outside the picture), on a transparent and on
    // an opaque background: the frame leaving the filter is the kept picture, stamp included.
    struct Case {
        int32_t x, y;
        uint32_t back;
    };
    for (const Case s : {Case{10, 10, 0xC0C0C0}, Case{10, 10, 0x000000}, Case{1, 1, 0x000000}, Case{5, 230, 0x000000},
                         Case{5, 232, 0xC0C0C0}, Case{300, 120, 0x000000}}) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.back));
        VideoChain c(rgb(24, 320, 240));
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.setParams(-1, s.x, s.y, 0xFFFFFF, s.back), S_OK);
        ASSERT_EQ(c.run(), S_OK);
        c.push(c.frame(10), ms(0));
        c.push(c.frame(20), ms(40));
        std::vector<BYTE> image;
        ASSERT_EQ(c.currentImage(&image), S_OK);
        const auto got = c.sink->pin()->received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NE(got[1].data, c.frame(20));  // stamped
        EXPECT_EQ(std::vector<BYTE>(image.begin() + 40, image.end()), got[1].data);
        EXPECT_EQ(c.currentImage(&image), E_FAIL);
    }
}

// The picture of an I420 stream is handed out as a 24-bit RGB bitmap of the frame that left the
// filter (the first one without the stamp, the latest with it), from the held sample.
TEST_F(VideoDetectorFilter, I420PictureIsHandedOutAsRgb24) {
    struct Case {
        const char* name;
        int32_t width, height;
        bool stamp;
    };
    for (const Case k : {Case{"34x18 without the stamp", 34, 18, false}, Case{"320x240 with the stamp", 320, 240, true},
                         Case{"34x18 with the stamp", 34, 18, true}}) {
        SCOPED_TRACE(k.name);
        const CMediaType yuv = testframes::i420(k.width, k.height);
        VideoChain c(yuv);
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.setParams(-1, k.stamp ? 2 : 0, k.stamp ? 2 : 0, 0xFFFFFF, 0x000000), S_OK);
        ASSERT_EQ(c.run(), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(c.push(testframes::i420Pattern(yuv, i, 4 * i, 2 * i), ms(40 * i)), S_OK);
        ASSERT_EQ(c.freeBuffers(), c.poolSize() - 1);  // the held one

        const BITMAPINFOHEADER rgb = testframes::rgb24Of(yuv).videoInfo()->bmiHeader;
        int32_t size = 0;
        ASSERT_EQ(c.detector->GetCurrentImage(&size, nullptr), S_OK);
        EXPECT_EQ(size, int32_t(sizeof rgb + dibRowBytes(k.width, 24) * uint32_t(k.height)));
        std::vector<BYTE> image(size_t(size), 0xAA);  // every byte is written, row padding too
        ASSERT_EQ(c.detector->GetCurrentImage(&size, image.data()), S_OK);
        BITMAPINFOHEADER header{};
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biSize, sizeof header);
        EXPECT_EQ(header.biWidth, k.width);
        EXPECT_EQ(header.biHeight, k.height);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, uint32_t(BI_RGB));
        EXPECT_EQ(header.biSizeImage, rgb.biSizeImage);
        const auto got = c.sink->pin()->received();
        ASSERT_EQ(got.size(), 3u);
        const std::vector<BYTE>& kept = k.stamp ? got.back().data : got.front().data;
        if (k.stamp) {
            EXPECT_NE(kept, testframes::i420Pattern(yuv, 2, 8, 4));  // stamped
        }
        EXPECT_EQ(std::vector<BYTE>(image.begin() + sizeof header, image.end()), testframes::i420ToRgb24(yuv, kept));
        EXPECT_EQ(c.freeBuffers(), c.poolSize());
        EXPECT_EQ(c.currentImage(&image), E_FAIL);
    }
}

TEST_F(VideoDetectorFilter, StoppingDropsThePendingPicture) {
    VideoChain c(rgb(24));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    c.push(c.frame(10), ms(0));
    ASSERT_EQ(c.stop(), S_OK);
    std::vector<BYTE> image;
    EXPECT_EQ(c.currentImage(&image), E_FAIL);
}

// The source's pool as small as the base rules allow (one buffer): the held picture has a buffer
// of its own, so the source never waits, with the stamp (the newest frame held) and without it
// (the first frame held until taken). The snapshot is the frame that left the filter.
TEST_F(VideoDetectorFilter, SmallestPoolKeepsFlowingWhileAPictureIsHeld) {
    for (const bool stamp : {true, false}) {
        SCOPED_TRACE(stamp ? "stamp" : "no stamp");
        VideoChain c(rgb(24, 320, 240));
        c.source->pin()->bufferRequest = {1, 0, 1, 0};
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.setParams(-1, stamp ? 10 : 0, stamp ? 10 : 0, 0xFFFFFF, 0x000000), S_OK);
        ASSERT_EQ(c.run(), S_OK);
        std::vector<BYTE> image;
        for (int round = 0; round < 2; ++round) {
            const size_t first = c.sink->pin()->receivedCount();
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(c.pushWithoutWaiting(c.frame(BYTE(10 * (5 * round + i + 1))), ms(40 * (5 * round + i))), S_OK)
                    << "frame " << i << " of round " << round;
            const auto got = c.sink->pin()->received();
            ASSERT_EQ(got.size(), first + 5);
            ASSERT_EQ(c.currentImage(&image), S_OK);
            EXPECT_EQ(std::vector<BYTE>(image.begin() + 40, image.end()), stamp ? got.back().data : got[first].data);
        }
    }
}

// The held sample goes back to the pool once nothing can hand it out: after a snapshot took
// it, at a flush, and at a stop (then the stopped pool has every buffer back and the filter
// runs again).
TEST_F(VideoDetectorFilter, HeldPictureGoesBackToThePool) {
    enum class End { Taken, Flush, Stop };
    for (const End end : {End::Taken, End::Flush, End::Stop}) {
        SCOPED_TRACE(int(end));
        VideoChain c(rgb(24, 320, 240));
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.setParams(-1, 10, 10, 0xFFFFFF, 0x000000), S_OK);
        ASSERT_EQ(c.run(), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(c.push(c.frame(BYTE(i)), ms(40 * i)), S_OK);
        ASSERT_EQ(c.freeBuffers(), c.poolSize() - 1);  // the held one
        std::vector<BYTE> image;
        switch (end) {
            case End::Taken:
                ASSERT_EQ(c.currentImage(&image), S_OK);
                EXPECT_EQ(c.freeBuffers(), c.poolSize());
                break;
            case End::Flush: {
                ComPtr<IPin> in = pin(c.filter.get(), "Input");
                ASSERT_EQ(in->BeginFlush(), S_OK);
                ASSERT_EQ(in->EndFlush(), S_OK);
                EXPECT_EQ(c.freeBuffers(), c.poolSize());
                EXPECT_EQ(c.currentImage(&image), E_FAIL);
                break;
            }
            case End::Stop: {
                ASSERT_EQ(c.stop(), S_OK);
                // Properties can be set only while no sample is out.
                ALLOCATOR_PROPERTIES props{}, actual{};
                ASSERT_EQ(c.pool()->GetProperties(&props), S_OK);
                EXPECT_EQ(c.pool()->SetProperties(&props, &actual), S_OK);
                ASSERT_EQ(c.run(), S_OK);
                ASSERT_EQ(c.push(c.frame(99), ms(200)), S_OK);
                ASSERT_EQ(c.currentImage(&image), S_OK);
                EXPECT_EQ(std::vector<BYTE>(image.begin() + 40, image.end()), c.sink->pin()->received().back().data);
                break;
            }
        }
    }
}

struct OverlayCase {
    const char* name;
    int32_t x, y;
    bool stamped;
};

const OverlayCase kOverlayCases[] = {
    {"TextX and TextY set", 5, 5, true},
    {"TextX 0 with TextY > 0", 0, 5, false},
    {"TextY 0 with TextX > 0", 5, 0, false},
    {"both 0", 0, 0, false},
};

TEST_F(VideoDetectorFilter, StampsOnlyWhenBothPositionsAreSet) {
    for (const OverlayCase& o : kOverlayCases) {
        VideoChain c(rgb(24, 320, 240));
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.setParams(-1, o.x, o.y, 0xFFFFFF, 0x000000), S_OK);
        ASSERT_EQ(c.run(), S_OK);
        c.push(c.frame(80), ms(0));
        ASSERT_EQ(c.sink->pin()->receivedCount(), 1u);
        EXPECT_EQ(c.sink->pin()->received()[0].data != c.frame(80), o.stamped) << o.name;
    }
}

TEST_F(VideoDetectorFilter, SettingsChangeAppliesToTheNextFrame) {
    VideoChain c(rgb(24, 320, 240));
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.setParams(-1, 5, 5, 0xFFFFFF, 0x000000), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    c.push(c.frame(80), ms(0));
    ASSERT_EQ(c.setParams(-1, 0, 0), S_OK);
    c.push(c.frame(80), ms(40));
    ASSERT_EQ(c.setParams(-1, 5, 5, 0xFFFFFF, 0x000000), S_OK);
    c.push(c.frame(80), ms(80));
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].data, c.frame(80));
    EXPECT_EQ(got[1].data, c.frame(80));
    EXPECT_NE(got[2].data, c.frame(80));
}

}  // namespace
