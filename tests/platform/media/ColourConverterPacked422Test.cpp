// The colour converter's packed 4:2:2 path against the general frame converter: the same picture
// (within three levels per channel) in both row orders, and only for the pairs it is made for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/media/filters/ColourConverterPacked422.h"

namespace {

// A frame whose luma ramps across and down and whose chroma changes every pair of pixels.
std::vector<uint8_t> packedFrame(const FrameLayout& layout) {
    std::vector<uint8_t> frame(frameImageSize(layout));
    const bool uyvy = layout.subtype == MEDIASUBTYPE_UYVY;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width * 2; ++x) {
            const bool luma = (x % 2 == 0) != uyvy;
            frame[size_t(y) * layout.width * 2 + x] =
                uint8_t(luma ? 16 + (x * 3 + y * 5) % 220 : 16 + (x * 37 + y * 11) % 224);
        }
    return frame;
}

}  // namespace

TEST(Packed422ToRgb, GivesTheGeneralConvertersPictureInBothRowOrders) {
    struct Case {
        GUID subtype;
        int width, height;
        GUID output;
        bool bottomUp;
    };
    const Case cases[] = {{MEDIASUBTYPE_YUYV, 640, 480, MEDIASUBTYPE_RGB32, true},
                          {MEDIASUBTYPE_YUYV, 640, 480, MEDIASUBTYPE_RGB24, true},
                          {MEDIASUBTYPE_YUY2, 640, 480, MEDIASUBTYPE_RGB32, false},
                          {MEDIASUBTYPE_UYVY, 32, 3, MEDIASUBTYPE_RGB24, true},
                          {MEDIASUBTYPE_UYVY, 48, 2, MEDIASUBTYPE_RGB32, false}};
    Packed422ToRgb fast;
    FrameConverter general;
    for (const Case& c : cases) {
        const FrameLayout in{c.subtype, c.width, c.height, false};
        const FrameLayout out{c.output, c.width, c.height, c.bottomUp};
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.bottomUp ? " bottom-up" : "") +
                     (c.output == MEDIASUBTYPE_RGB32 ? " RGB32" : " RGB24"));
        ASSERT_TRUE(Packed422ToRgb::handles(in, out));
        const std::vector<uint8_t> src = packedFrame(in);
        std::vector<uint8_t> want(frameImageSize(out)), got(frameImageSize(out), 0xAB);
        ASSERT_EQ(general.convert(in, src.data(), src.size(), out, want.data(), want.size()), S_OK);
        ASSERT_EQ(fast.convert(in, src.data(), src.size(), out, got.data(), got.size()), S_OK);
        // Same picture, same row order: only the rounding of a few values differs (a flipped or
        // shifted picture differs by tens of levels in most bytes).
        int worst = 0;
        size_t total = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = std::abs(int(got[i]) - int(want[i]));
            worst = std::max(worst, d);
            total += size_t(d);
        }
        EXPECT_LE(worst, 3);
        EXPECT_LT(double(total) / double(got.size()), 0.5);
    }
}

TEST(Packed422ToRgb, LeavesOtherPairsAndShortBuffersAlone) {
    const FrameLayout yuyv{MEDIASUBTYPE_YUYV, 64, 8, false};
    const FrameLayout rgb24{MEDIASUBTYPE_RGB24, 64, 8, true};
    struct Case {
        FrameLayout in, out;
    };
    const Case others[] = {
        {{MEDIASUBTYPE_I420, 64, 8, false}, rgb24},                              // planar input
        {yuyv, {MEDIASUBTYPE_RGB565, 64, 8, true}},                              // another output
        {yuyv, {MEDIASUBTYPE_RGB24, 32, 8, true}},                               // a scaled size
        {{MEDIASUBTYPE_YUYV, 40, 8, false}, {MEDIASUBTYPE_RGB24, 40, 8, true}},  // a width the vector code overruns
        {{MEDIASUBTYPE_YUYV, 64, 1, false}, {MEDIASUBTYPE_RGB24, 64, 1, true}},  // one row
    };
    for (const Case& c : others) EXPECT_FALSE(Packed422ToRgb::handles(c.in, c.out));

    Packed422ToRgb fast;
    std::vector<uint8_t> src(frameImageSize(yuyv)), dst(frameImageSize(rgb24));
    EXPECT_EQ(fast.convert(yuyv, src.data(), src.size() - 1, rgb24, dst.data(), dst.size()), VFW_E_BUFFER_UNDERFLOW);
    EXPECT_EQ(fast.convert(yuyv, src.data(), src.size(), rgb24, dst.data(), dst.size() - 1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(fast.convert(yuyv, src.data(), src.size(), rgb24, dst.data(), dst.size()), S_OK);
}
