// Colour conversion: known colours through every input/output pair, row order of DIBs, refusal
// of unsupported or absurd formats, and the Color Space Converter filter's negotiation.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/BaseRenderer.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/filters/ColourConverter.h"
#include "platform/media/filters/FrameConverter.h"
#include "platform/media/filters/TestPatternSource.h"
#include "tests/support/TestFolders.h"

namespace {

// Checks colour conversion first through FrameConverter::convert alone and then through the filter
// that streams it. The frame tests build a source picture in memory, convert it and compare single
// pixels read back with what the colour or row should be. solidYuvFrame and putRgb make the
// sources, while getRgb undoes row order and bit packing, so expectations are written in picture
// coordinates and 8-bit channels. The filter tests reuse those helpers on frames a FrameCatcher
// has copied from a running source. There the converter's input is connected before its output,
// because the types offered downstream come from the input's size.
struct Rgb {
    int r, g, b;
};

// One colour in both forms: y, u and v fill the source frame and rgb is compared with the
// converted pixel. Here u is the blue difference and v the red one, so pure blue has the high u
// (240) and pure red the high v (240); swapping them would exchange red and blue.
struct YuvColour {
    const char* name;
    uint8_t y, u, v;
    Rgb rgb;  // what BT.601 limited range gives
};

// BT.601 limited-range values of white, black, red, green and blue.
const YuvColour kYuvColours[] = {
    {"white", 235, 128, 128, {255, 255, 255}}, {"black", 16, 128, 128, {0, 0, 0}},  {"red", 81, 90, 240, {255, 0, 0}},
    {"green", 145, 54, 34, {0, 255, 0}},       {"blue", 41, 240, 110, {0, 0, 255}},
};

// Gives a readable name for failure messages. The RGB subtypes are matched first because their
// Data1 is not text; the others keep a four-character code in Data1, lowest byte first, so YUY2
// (0x32595559) comes out as 'Y', 'U', 'Y', '2'. The array's last 0 ends the string.
std::string subtypeName(const GUID& s) {
    if (s == MEDIASUBTYPE_RGB24) return "RGB24";
    if (s == MEDIASUBTYPE_RGB32) return "RGB32";
    if (s == MEDIASUBTYPE_RGB565) return "RGB565";
    if (s == MEDIASUBTYPE_RGB555) return "RGB555";
    char f[5] = {char(s.Data1), char(s.Data1 >> 8), char(s.Data1 >> 16), char(s.Data1 >> 24), 0};
    return f;
}

// Fills a whole YUV frame with one colour.
std::vector<uint8_t> solidYuvFrame(const FrameLayout& l, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> f(frameImageSize(l));
    const size_t pixels = size_t(l.width) * l.height;
    // Samples in one 4:2:0 chroma plane, with odd sizes rounded up. A 10x16 frame has 160 luma
    // bytes and 5 * 8 = 40 samples each of u and v, 240 bytes in all. The packed formats do not
    // use this count.
    const size_t chroma = size_t((l.width + 1) / 2) * ((l.height + 1) / 2);
    if (l.subtype == MEDIASUBTYPE_YUYV || l.subtype == MEDIASUBTYPE_YUY2) {
        // Four bytes hold two neighbouring pixels that share one u and one v, hence the step of 4.
        // The i + 3 bound keeps the last write inside the frame.
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            f[i] = y, f[i + 1] = u, f[i + 2] = y, f[i + 3] = v;
        }
    } else if (l.subtype == MEDIASUBTYPE_UYVY) {
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            f[i] = u, f[i + 1] = y, f[i + 2] = v, f[i + 3] = y;
        }
    } else if (l.subtype == MEDIASUBTYPE_NV12) {
        // NV12 has one full luma plane followed by a single plane of alternating u and v bytes, so
        // sample i sits at pixels + 2 * i.
        std::memset(f.data(), y, pixels);
        for (size_t i = 0; i < chroma; ++i) {
            f[pixels + 2 * i] = u, f[pixels + 2 * i + 1] = v;
        }
    } else {  // I420 / IYUV: Y, then U, then V
        std::memset(f.data(), y, pixels);
        std::memset(f.data() + pixels, u, chroma);
        std::memset(f.data() + pixels + chroma, v, chroma);
    }
    return f;
}

// Distance in bytes between rows in memory. DIB rows are padded to a multiple of four bytes, so
// ten RGB24 pixels use 30 bytes of a 32-byte row; stepping by width * 3 would drift by two bytes a
// row.
size_t rowBytes(const FrameLayout& l) { return dibRowBytes(l.width, subtypeBitCount(l.subtype)); }

// Writes one RGB pixel at picture row `y` (0 = top) of an RGB frame.
void putRgb(const FrameLayout& l, std::vector<uint8_t>& f, int x, int y, Rgb c) {
    // Turns the picture row into a memory row. In a bottom-up frame of height 8, picture row 0 is
    // memory row 7; top-down frames need no change. getRgb applies the same mapping.
    const int row = l.bottomUp ? l.height - 1 - y : y;
    uint8_t* p = f.data() + rowBytes(l) * row;
    if (l.subtype == MEDIASUBTYPE_RGB24 || l.subtype == MEDIASUBTYPE_RGB32) {
        const int bpp = l.subtype == MEDIASUBTYPE_RGB24 ? 3 : 4;
        p += x * bpp;
        // The bytes lie in memory as blue, green, red, the reverse of the order in Rgb.
        p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        if (bpp == 4) p[3] = 0;
    } else {
        // Drops the low bits of each channel and packs the rest with red on top. Full red becomes
        // 31 << 11 = 0xF800 in RGB565 and 31 << 10 = 0x7C00 in RGB555; green keeps six bits in the
        // first and five in the second.
        uint16_t w = l.subtype == MEDIASUBTYPE_RGB565 ? uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3))
                                                      : uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        p[x * 2] = uint8_t(w & 0xFF);
        p[x * 2 + 1] = uint8_t(w >> 8);
    }
}

// Reads one pixel at picture row `y` (0 = top) of an RGB frame, widened to 8 bits a channel.
Rgb getRgb(const FrameLayout& l, const std::vector<uint8_t>& f, int x, int y) {
    const int row = l.bottomUp ? l.height - 1 - y : y;
    const uint8_t* p = f.data() + rowBytes(l) * row;
    if (l.subtype == MEDIASUBTYPE_RGB24) return {p[x * 3 + 2], p[x * 3 + 1], p[x * 3]};
    if (l.subtype == MEDIASUBTYPE_RGB32) return {p[x * 4 + 2], p[x * 4 + 1], p[x * 4]};
    // 16-bit pixels are stored low byte first, the same order in which putRgb writes them.
    const uint16_t w = uint16_t(p[x * 2] | p[x * 2 + 1] << 8);
    // Scaling by 255 / 31 or 255 / 63 maps the largest packed value back to exactly 255, where a
    // plain shift would stop at 248 or 252. A channel of 191 is stored as 23 and read back as 23 *
    // 255 / 31 = 189.
    if (l.subtype == MEDIASUBTYPE_RGB565)
        return {(w >> 11 & 31) * 255 / 31, (w >> 5 & 63) * 255 / 63, (w & 31) * 255 / 31};
    return {(w >> 10 & 31) * 255 / 31, (w >> 5 & 31) * 255 / 31, (w & 31) * 255 / 31};
}

// The three checks do not stop the test, so one failure shows how far off all three channels are,
// which tells a swapped channel from a wrong level.
void expectNear(Rgb got, Rgb want, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what << " red";
    EXPECT_NEAR(got.g, want.g, tolerance) << what << " green";
    EXPECT_NEAR(got.b, want.b, tolerance) << what << " blue";
}

const GUID kYuvInputs[] = {MEDIASUBTYPE_YUYV, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY,
                           MEDIASUBTYPE_NV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV};
// The order matters: the filter test compares the types offered on the output pin with this array
// element by element. Changing the order here changes the preference the filter is held to.
const GUID kRgbFormats[] = {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555};

// 8-bit outputs must hit the colour within rounding of the matrix; 5-bit channels lose 3 bits more.
int toleranceFor(const GUID& out) { return out == MEDIASUBTYPE_RGB565 || out == MEDIASUBTYPE_RGB555 ? 12 : 4; }

}  // namespace

// Widths 32 and 10 take the in-place and the padded path of the converter.
TEST(FrameConverter, YuvColoursBecomeTheirRgbValuesInEveryOutput) {
    // One converter serves all the combinations, so each conversion after the first also runs with
    // whatever earlier format pairs left cached in it.
    FrameConverter conv;
    for (const int width : {32, 10}) {
        for (const GUID& inType : kYuvInputs) {
            for (const GUID& outType : kRgbFormats) {
                for (const YuvColour& c : kYuvColours) {
                    const FrameLayout in{inType, width, 16, false};
                    const FrameLayout out{outType, width, 16, true};
                    const std::vector<uint8_t> src = solidYuvFrame(in, c.y, c.u, c.v);
                    // The fill value lets pixels that were never written be noticed. The expected
                    // channels are all 0 or 255, and 0x5A reads as 90 in the 8-bit formats, far
                    // outside either tolerance; zeroes would pass for black.
                    std::vector<uint8_t> dst(frameImageSize(out), 0x5A);
                    const std::string what = subtypeName(inType) + " " + c.name + " -> " + subtypeName(outType) +
                                             " width " + std::to_string(width);
                    ASSERT_EQ(conv.convert(in, src.data(), src.size(), out, dst.data(), dst.size()), S_OK) << what;
                    // Checks two opposite corners and a point near the middle. The last pixel of a
                    // row, x = 9 at width 10, is where a converter working in blocks of pixels
                    // could stop short.
                    for (auto [x, y] : {std::pair{0, 0}, {width - 1, 15}, {width / 2 + 1, 8}})
                        expectNear(getRgb(out, dst, x, y), c.rgb, toleranceFor(outType), what);
                    if (outType == MEDIASUBTYPE_RGB32) {
                        // dst[3] is the fourth byte of the first pixel in memory, which the
                        // expected picture colour says nothing about because getRgb ignores it.
                        EXPECT_EQ(dst[3], 0xFF) << what << ": unused byte";
                    }
                }
            }
        }
    }
}

TEST(FrameConverter, RgbInputsKeepTheirColoursInEveryOutput) {
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    FrameConverter conv;
    for (const GUID& inType : kRgbFormats) {
        for (const GUID& outType : kRgbFormats) {
            for (const Rgb& c : colours) {
                // Ten RGB24 pixels need two bytes of row padding, so pairs that mix RGB24 with the
                // other formats have to use a different stride on each side.
                const FrameLayout in{inType, 10, 6, true};
                const FrameLayout out{outType, 10, 6, true};
                std::vector<uint8_t> src(frameImageSize(in));
                // Painting pixel by pixel through putRgb leaves the row padding at zero. The whole
                // picture has one colour, so this test looks at channels and strides and leaves
                // row order to the next one.
                for (int y = 0; y < in.height; ++y)
                    for (int x = 0; x < in.width; ++x) putRgb(in, src, x, y, c);
                std::vector<uint8_t> dst(frameImageSize(out));
                const std::string what = subtypeName(inType) + " -> " + subtypeName(outType);
                ASSERT_EQ(conv.convert(in, src.data(), src.size(), out, dst.data(), dst.size()), S_OK) << what;
                expectNear(getRgb(out, dst, 3, 2), c, toleranceFor(outType), what);
            }
        }
    }
}

// Top half white, bottom half black, so a frame turned upside down is caught.
TEST(FrameConverter, KeepsThePictureUprightForEveryRowOrder) {
    struct Case {
        GUID in;
        bool inBottomUp;
        GUID out;
        bool outBottomUp;
    };
    // The pairs cover equal and different row orders on the two sides. Rows have to be reversed in
    // memory exactly when the two flags differ, as in NV12 top-down to RGB32 bottom-up, and kept
    // in place when they agree.
    const Case cases[] = {
        {MEDIASUBTYPE_YUYV, false, MEDIASUBTYPE_RGB24, true},  {MEDIASUBTYPE_NV12, false, MEDIASUBTYPE_RGB32, true},
        {MEDIASUBTYPE_RGB24, true, MEDIASUBTYPE_RGB32, true},  {MEDIASUBTYPE_RGB24, false, MEDIASUBTYPE_RGB32, true},
        {MEDIASUBTYPE_RGB32, true, MEDIASUBTYPE_RGB24, false}, {MEDIASUBTYPE_RGB565, true, MEDIASUBTYPE_RGB24, true},
    };
    FrameConverter conv;
    for (const Case& k : cases) {
        const FrameLayout in{k.in, 8, 8, k.inBottomUp};
        const FrameLayout out{k.out, 8, 8, k.outBottomUp};
        std::vector<uint8_t> src;
        // All bytes zero is black in the RGB formats, so only the four white rows are painted. The
        // YUV formats need real black values, luma 16 and chroma 128, and are built from two solid
        // frames instead.
        if (isRgbSubtype(k.in)) {
            src.assign(frameImageSize(in), 0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) putRgb(in, src, x, y, {255, 255, 255});
        } else {
            const std::vector<uint8_t> white = solidYuvFrame(in, 235, 128, 128);
            src = solidYuvFrame(in, 16, 128, 128);
            // Luma rows are top row first; the top four rows of the Y plane (or of packed pairs) turn white.
            const size_t yRow = k.in == MEDIASUBTYPE_NV12 ? 8 : 16;
            // Four rows are 32 bytes of NV12 luma, or 64 bytes of YUYV with its chroma included.
            // NV12's chroma plane needs no change because black and white both have u = v = 128.
            std::memcpy(src.data(), white.data(), yRow * 4);
        }
        std::vector<uint8_t> dst(frameImageSize(out));
        ASSERT_EQ(conv.convert(in, src.data(), src.size(), out, dst.data(), dst.size()), S_OK);
        const std::string what = subtypeName(k.in) + (k.inBottomUp ? " bottom-up" : " top-down") + " -> " +
                                 subtypeName(k.out) + (k.outBottomUp ? " bottom-up" : " top-down");
        // Rows 0 and 7 are the farthest from the black and white border between rows 3 and 4, so
        // any blending there cannot affect the result.
        expectNear(getRgb(out, dst, 2, 0), {255, 255, 255}, 12, what + " top row");
        expectNear(getRgb(out, dst, 2, 7), {0, 0, 0}, 12, what + " bottom row");
        // The first row in memory of a bottom-up output is the picture's bottom row.
        const int firstByte = dst[0];
        // This looks at raw memory without getRgb, so a mistake in the helper's own row mapping
        // cannot hide a wrong order. A dark first byte means the black bottom row comes first,
        // which must be so exactly for bottom-up output.
        EXPECT_EQ(firstByte < 128, k.outBottomUp) << what;
    }
}

TEST(FrameConverter, RefusesUnsupportedFormatsAndShortBuffers) {
    FrameConverter conv;
    // Four bytes a pixel gives 1,228,800 bytes, enough for the formats tried here. The 100000x2
    // case would need 400,000 bytes in and 800,000 out, so it has to be refused for its width and
    // not for lack of room.
    std::vector<uint8_t> src(640 * 480 * 4), dst(640 * 480 * 4);
    const FrameLayout yuyv{MEDIASUBTYPE_YUYV, 640, 480, false};
    const FrameLayout rgb32{MEDIASUBTYPE_RGB32, 640, 480, true};
    struct Case {
        const char* what;
        FrameLayout in, out;
        // Sizes are given apart from the vectors, so a case can claim a buffer one byte too short
        // while the memory behind it is really there.
        size_t srcSize, dstSize;
        HRESULT expected;
    };
    const Case cases[] = {
        {"MJPG input", {MEDIASUBTYPE_MJPG, 640, 480, false}, rgb32, src.size(), dst.size(), VFW_E_INVALIDSUBTYPE},
        {"YUYV output", yuyv, yuyv, src.size(), dst.size(), VFW_E_INVALIDSUBTYPE},
        {"RGB8 output", yuyv, {MEDIASUBTYPE_RGB8, 640, 480, true}, src.size(), dst.size(), VFW_E_INVALIDSUBTYPE},
        {"zero width", {MEDIASUBTYPE_YUYV, 0, 480, false}, rgb32, src.size(), dst.size(), VFW_E_INVALIDMEDIATYPE},
        {"absurd width",
         {MEDIASUBTYPE_YUYV, 100000, 2, false},
         {MEDIASUBTYPE_RGB32, 100000, 2, true},
         src.size(),
         dst.size(),
         VFW_E_INVALIDMEDIATYPE},
        {"short source", yuyv, rgb32, 640 * 480 * 2 - 1, dst.size(), VFW_E_BUFFER_UNDERFLOW},
        {"short destination", yuyv, rgb32, src.size(), 640 * 480 * 4 - 1, VFW_E_BUFFER_OVERFLOW},
    };
    for (const Case& k : cases)
        EXPECT_EQ(conv.convert(k.in, src.data(), k.srcSize, k.out, dst.data(), k.dstSize), k.expected) << k.what;
}

TEST(FrameConverter, ReusesOneContextPerFormatPair) {
    FrameConverter conv;
    const FrameLayout yuyv{MEDIASUBTYPE_YUYV, 64, 48, false};
    const FrameLayout rgb32{MEDIASUBTYPE_RGB32, 64, 48, true};
    const FrameLayout rgb24{MEDIASUBTYPE_RGB24, 64, 48, true};
    const std::vector<uint8_t> src = solidYuvFrame(yuyv, 235, 128, 128);
    // Sized for RGB32, the larger of the two outputs, so the same buffer also takes the RGB24
    // frame.
    std::vector<uint8_t> dst(frameImageSize(rgb32));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(conv.convert(yuyv, src.data(), src.size(), rgb32, dst.data(), dst.size()), S_OK);
    EXPECT_EQ(conv.cachedContexts(), 1u);
    ASSERT_EQ(conv.convert(yuyv, src.data(), src.size(), rgb24, dst.data(), dst.size()), S_OK);
    ASSERT_EQ(conv.convert(yuyv, src.data(), src.size(), rgb32, dst.data(), dst.size()), S_OK);
    // Going back to RGB32 after RGB24 must not add a third context. The count stays at 2 only if
    // the first pair's context was found again instead of being made anew.
    EXPECT_EQ(conv.cachedContexts(), 2u);
}

TEST(FrameConverter, ReadsLayoutsFromMediaTypes) {
    struct Case {
        GUID subtype;
        int32_t height;  // as biHeight
        bool bottomUp;
    };
    const Case cases[] = {{MEDIASUBTYPE_RGB24, 120, true},
                          {MEDIASUBTYPE_RGB24, -120, false},
                          {MEDIASUBTYPE_YUY2, 120, false},
                          {MEDIASUBTYPE_YUY2, -120, false},
                          {MEDIASUBTYPE_I420, 120, false}};
    for (const Case& k : cases) {
        CMediaType mt;
        ASSERT_EQ(makeVideoMediaType(k.subtype, 160, 120, 400000, &mt), S_OK);
        // The sign of biHeight is set after the type is made. For RGB a positive height means
        // bottom-up and a negative one top-down; YUV rows run top-down with either sign, and the
        // layout's height comes out positive in all cases.
        mt.videoInfo()->bmiHeader.biHeight = k.height;
        FrameLayout l;
        EXPECT_EQ(frameLayoutFromMediaType(mt, &l), S_OK) << subtypeName(k.subtype);
        EXPECT_EQ(l.width, 160);
        EXPECT_EQ(l.height, 120);
        EXPECT_EQ(l.bottomUp, k.bottomUp) << subtypeName(k.subtype) << " " << k.height;
        // biSizeImage was filled in before the height was changed, so this also shows that the
        // sign has no effect on the size of a frame.
        EXPECT_EQ(mt.videoInfo()->bmiHeader.biSizeImage, frameImageSize(l));
    }

    CMediaType mt;
    FrameLayout l;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_MJPG, 160, 120, 400000, &mt), S_OK);
    EXPECT_EQ(frameLayoutFromMediaType(mt, &l), VFW_E_INVALIDSUBTYPE);
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_YUY2, 160, 120, 400000, &mt), S_OK);
    // The width is set in the finished header because makeVideoMediaType refuses oversized widths
    // itself, as the last check expects for 20000.
    mt.videoInfo()->bmiHeader.biWidth = 40000;
    EXPECT_TRUE(FAILED(frameLayoutFromMediaType(mt, &l)));
    EXPECT_EQ(makeVideoMediaType(MEDIASUBTYPE_RGB24, 20000, 10, 0, &mt), E_INVALIDARG);
}

// --- the filter ---------------------------------------------------------------------------------

namespace {

// Takes only the subtypes it is given and keeps a copy of the samples it renders.
class FrameCatcher : public CBaseRenderer {
public:
    explicit FrameCatcher(std::vector<GUID> subtypes)
        : CBaseRenderer("Frame catcher", nullptr, GUID_NULL, "In"), subtypes_(std::move(subtypes)) {}

    // A listed subtype is taken only if the type also carries a video format block. Answering
    // S_FALSE to all else is what forces the upstream side to deliver exactly the wanted format.
    HRESULT CheckMediaType(const CMediaType* type) override {
        for (const GUID& s : subtypes_)
            if (type->subtype == s && type->videoInfo()) return S_OK;
        return S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::lock_guard g(lock_);
        // The bytes are copied because the sample's buffer goes back to its allocator and is
        // filled again. The length is that of the data, not of the buffer, so a test can check the
        // frame's size.
        frames_.emplace_back(p, p + sample->GetActualDataLength());
        arrived_.notify_all();
        return S_OK;
    }
    // Returns a copy made under the lock, so the caller can read it while more samples arrive.
    // After ten seconds it returns whatever has come, perhaps fewer than count frames, so the
    // caller must check the size before indexing.
    std::vector<std::vector<uint8_t>> waitFor(size_t count) {
        std::unique_lock g(lock_);
        arrived_.wait_for(g, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
        return frames_;
    }

private:
    const std::vector<GUID> subtypes_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::vector<uint8_t>> frames_;  // guarded by lock_
};

// The result of FindPin is not passed on; a caller that needs to know whether the pin exists tests
// the returned pointer.
ComPtr<IPin> pinOf(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

// The still test pattern in `subtype` at 160x120, as the converter's upstream.
ComPtr<IBaseFilter> stillPattern(const GUID& subtype) {
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(CTestPatternSource::Create(false, source.put()), S_OK);
    ComPtr<IAMStreamConfig> config;
    pinOf(source.get(), "Capture").as(config);
    CMediaType format;
    // 400000 units of 100 ns are 40 ms a frame, or 25 frames a second. The converter's offered
    // types are expected to carry the same value.
    makeVideoMediaType(subtype, 160, 120, 400000, &format);
    EXPECT_EQ(config->SetFormat(&format), S_OK);
    return source;
}

class ColourConverterFilter : public ::testing::Test {
protected:
    TestFolders folders_;
};

}  // namespace

TEST_F(ColourConverterFilter, IsRegisteredForIntelligentConnect) {
    const auto filters = builtinFilters();
    auto it = std::find_if(filters.begin(), filters.end(),
                           [](const BuiltinFilterInfo& f) { return f.clsid == CLSID_Colour; });
    // Stops the test here if the filter is missing, since the lines below read through the
    // iterator.
    ASSERT_NE(it, filters.end());
    EXPECT_EQ(it->name, "Color Space Converter");
    EXPECT_EQ(it->category, CLSID_LegacyAmFilterCategory);
    // This merit is above MERIT_DO_NOT_USE, so the graph may insert the filter by itself, but only
    // after trying candidates of higher merit.
    EXPECT_EQ(it->merit, MERIT_UNLIKELY);
    ASSERT_EQ(it->pins.size(), 2u);
    EXPECT_FALSE(it->pins[0].output);
    EXPECT_TRUE(it->pins[1].output);
    auto has = [](const BuiltinFilterInfo::Pin& pin, const GUID& subtype) {
        return std::find(pin.types.begin(), pin.types.end(), std::pair{MEDIATYPE_Video, subtype}) != pin.types.end();
    };
    for (const GUID& s : kYuvInputs) EXPECT_TRUE(has(it->pins[0], s)) << subtypeName(s);
    for (const GUID& s : kRgbFormats) EXPECT_TRUE(has(it->pins[1], s)) << subtypeName(s);
    EXPECT_FALSE(has(it->pins[0], MEDIASUBTYPE_MJPG));

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createInstance(CLSID_Colour, filter), S_OK);
    EXPECT_TRUE(pinOf(filter.get(), "Input"));
    EXPECT_TRUE(pinOf(filter.get(), "Output"));
}

TEST_F(ColourConverterFilter, OffersBottomUpRgbOfTheSameSizeInOrder) {
    ComPtr<IBaseFilter> source = stillPattern(MEDIASUBTYPE_YUYV);
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(createInstance(CLSID_Colour, converter), S_OK);
    // The input has to be connected before the output's types are listed: the 160x120 size and
    // frame time checked below come from this connection.
    ASSERT_EQ(pinOf(source.get(), "Capture")->Connect(pinOf(converter.get(), "Input").get(), nullptr), S_OK);

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pinOf(converter.get(), "Output")->EnumMediaTypes(types.put()), S_OK);
    std::vector<GUID> offered;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        offered.push_back(mt->subtype);
        // Validated before the cast, because the lines below read the format block as a
        // VIDEOINFOHEADER.
        ASSERT_EQ(validateVideoInfo(*mt), S_OK);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(vih->bmiHeader.biWidth, 160);
        EXPECT_EQ(vih->bmiHeader.biHeight, 120) << "bottom-up";
        EXPECT_EQ(vih->bmiHeader.biCompression, BI_RGB);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, dibImageSize(vih->bmiHeader));
        EXPECT_EQ(vih->AvgTimePerFrame, 400000);
        // The enumerator hands over ownership of each type it returns, format block included, so
        // it is freed once per turn.
        deleteMediaType(mt);
    }
    EXPECT_EQ(offered, std::vector<GUID>(std::begin(kRgbFormats), std::end(kRgbFormats)));
    // Disconnect releases one end only. Both pins are told, or one of them would go on holding a
    // reference to the other.
    pinOf(source.get(), "Capture")->Disconnect();
    pinOf(converter.get(), "Input")->Disconnect();
}

TEST_F(ColourConverterFilter, RefusesUnsupportedAndAbsurdInputTypes) {
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(createInstance(CLSID_Colour, converter), S_OK);
    ComPtr<IPin> input = pinOf(converter.get(), "Input");
    struct Case {
        const char* what;
        GUID subtype;
        int width;
        int32_t height;  // as biHeight
        bool accepted;
    };
    const Case cases[] = {
        {"YUYV", MEDIASUBTYPE_YUYV, 320, 240, true},           {"NV12", MEDIASUBTYPE_NV12, 320, 240, true},
        {"RGB565", MEDIASUBTYPE_RGB565, 320, 240, true},       {"top-down RGB24", MEDIASUBTYPE_RGB24, 320, -240, true},
        {"MJPG", MEDIASUBTYPE_MJPG, 320, 240, false},          {"RGB8", MEDIASUBTYPE_RGB8, 320, 240, false},
        {"width 40000", MEDIASUBTYPE_YUYV, 40000, 240, false}, {"height 0", MEDIASUBTYPE_YUYV, 320, 0, false},
    };
    for (const Case& k : cases) {
        CMediaType mt;
        if (k.subtype == MEDIASUBTYPE_RGB8) {
            mt = makeRgbVideoType(320, 240, 8);
        } else {
            ASSERT_EQ(makeVideoMediaType(k.subtype, 320, 240, 400000, &mt), S_OK) << k.what;
        }
        // Each type starts as a valid 320x240 one and then gets the case's size, so sizes the
        // maker functions might refuse still reach the pin.
        mt.videoInfo()->bmiHeader.biWidth = k.width;
        mt.videoInfo()->bmiHeader.biHeight = k.height;
        EXPECT_EQ(input->QueryAccept(&mt), k.accepted ? S_OK : S_FALSE) << k.what;
    }
    CMediaType audio = makePcmAudioType(44100, 1, 16);
    EXPECT_EQ(input->QueryAccept(&audio), S_FALSE);
}

// The still pattern's top rows are the first colour bar (75 % white) and its bottom rows the dark
// counter strip, so a picture turned upside down is caught whatever the output format.
TEST_F(ColourConverterFilter, ConvertsStreamedFramesBottomUp) {
    struct Case {
        GUID input;
        GUID output;
    };
    const Case cases[] = {{MEDIASUBTYPE_YUYV, MEDIASUBTYPE_RGB32},
                          {MEDIASUBTYPE_YUYV, MEDIASUBTYPE_RGB24},
                          {MEDIASUBTYPE_YUYV, MEDIASUBTYPE_RGB565},
                          {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB555}};
    for (const Case& k : cases) {
        const std::string what = subtypeName(k.input) + " -> " + subtypeName(k.output);
        ComPtr<IBaseFilter> source = stillPattern(k.input);
        // Held as the concrete class because the allocator check below needs OutputPin(), which is
        // not reached through IBaseFilter.
        ComPtr<CColourConverter> converter(new CColourConverter(nullptr));
        ComPtr<FrameCatcher> catcher(new FrameCatcher({k.output}));
        ComPtr<IPin> capture = pinOf(source.get(), "Capture"), in = pinOf(converter.get(), "Input"),
                     out = pinOf(converter.get(), "Output"), sink = pinOf(catcher.get(), "In");
        ASSERT_EQ(capture->Connect(in.get(), nullptr), S_OK) << what;
        // No type is proposed, so the two pins negotiate; the catcher accepts a single subtype,
        // which makes the agreed one predictable.
        ASSERT_EQ(out->Connect(sink.get(), nullptr), S_OK) << what;
        CMediaType agreed;
        ASSERT_EQ(out->ConnectionMediaType(&agreed), S_OK);
        EXPECT_EQ(agreed.subtype, k.output) << what;
        const FrameLayout layout{k.output, 160, 120, true};
        ALLOCATOR_PROPERTIES props{};
        ASSERT_TRUE(converter->OutputPin()->PeekAllocator());
        converter->OutputPin()->PeekAllocator()->GetProperties(&props);
        // The agreed buffer must hold exactly one output frame, for example 160 * 120 * 4 = 76,800
        // bytes for RGB32.
        EXPECT_EQ(uint32_t(props.cbBuffer), frameImageSize(layout)) << what;

        // Started from the sink back to the source, so the filters downstream are already running
        // when the first frame is delivered. They are stopped in the opposite order, which ends
        // the supply of frames first.
        for (IBaseFilter* f :
             {static_cast<IBaseFilter*>(catcher.get()), static_cast<IBaseFilter*>(converter.get()), source.get()}) {
            // Without a clock the renderer does not wait for presentation times and takes frames
            // as soon as they arrive.
            f->SetSyncSource(nullptr);
            f->Run(0);
        }
        const auto frames = catcher->waitFor(2);
        for (IBaseFilter* f :
             {source.get(), static_cast<IBaseFilter*>(converter.get()), static_cast<IBaseFilter*>(catcher.get())})
            f->Stop();
        ASSERT_GE(frames.size(), 2u) << what;
        ASSERT_EQ(frames[0].size(), frameImageSize(layout)) << what;
        // 75 % of 255 is 191. The eight bars are 160 / 8 = 20 pixels wide, so x = 4 lies in the
        // first and 5 * 20 + 10 = 110 in the middle of the sixth, the red one.
        expectNear(getRgb(layout, frames[0], 4, 0), {191, 191, 191}, 14, what + " top row");
        expectNear(getRgb(layout, frames[0], 4, 119), {16, 16, 16}, 14, what + " bottom row");
        // The bars run left to right: white, yellow, cyan, green, magenta, red, blue, black.
        expectNear(getRgb(layout, frames[0], 5 * 20 + 10, 10), {191, 0, 0}, 14, what + " red bar");
        // The pattern does not move, so two frames in a row must match byte for byte, padding and
        // unused bits included.
        EXPECT_EQ(frames[0], frames[1]) << what;
        capture->Disconnect(), in->Disconnect(), out->Disconnect(), sink->Disconnect();
    }
}

// A camera offering YUYV and RGB24 and a sink that takes only RGB32: the graph has to put the
// converter between them.
TEST_F(ColourConverterFilter, IntelligentConnectInsertsTheConverter) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
    ComPtr<IBaseFilter> source = stillPattern(MEDIASUBTYPE_YUYV);
    ComPtr<FrameCatcher> catcher(new FrameCatcher({MEDIASUBTYPE_RGB32}));
    ASSERT_EQ(graph->AddFilter(source.get(), "Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(catcher.get(), "Sink"), S_OK);
    // Tested with SUCCEEDED because Connect has success codes other than S_OK.
    ASSERT_TRUE(SUCCEEDED(graph->Connect(pinOf(source.get(), "Capture").get(), pinOf(catcher.get(), "In").get())));

    ComPtr<IPin> upstream;
    ASSERT_EQ(pinOf(catcher.get(), "In")->ConnectedTo(upstream.put()), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(upstream->QueryPinInfo(&info), S_OK);
    // QueryPinInfo returns the filter with a reference already added; attach takes that one over
    // without adding another.
    ComPtr<IBaseFilter> middle = ComPtr<IBaseFilter>::attach(info.pFilter);
    CLSID clsid{};
    middle->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Colour);
    graph->RemoveFilter(source.get());
    graph->RemoveFilter(catcher.get());
    graph->RemoveFilter(middle.get());
}
