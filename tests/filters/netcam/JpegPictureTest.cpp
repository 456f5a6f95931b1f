// JPEG size reading and decoding, including what cameras and broken peers send.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>

#include "NetcamTestSupport.h"
#include "filters/netcam/JpegPicture.h"
#include "filters/netcam/PictureLayout.h"

TEST(JpegPicture, ReadsTheSizeBehindMultipartHeaders) {
    const auto jpeg = makeJpeg(320, 240, 1, 2, 3);
    std::string head = "--boundary\r\nContent-Type: image/jpeg\r\n\r\n";
    std::vector<uint8_t> data(head.begin(), head.end());
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    TJpegDecoder decoder;
    int32_t w = 0, h = 0;
    decoder.readSize(data.data(), data.size(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST(JpegPicture, DecodesToBottomUpBgrRowsPaddedToFourBytes) {
    // Top half red, bottom half blue, 30 pixels wide (90 bytes, padded to 92).
    const int w = 30, h = 16;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = y < h / 2 ? 255 : 0;
            p[2] = y < h / 2 ? 0 : 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0), 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);

    TJpegDecoder decoder;
    TBitmap24 picture;
    decoder.decode(jpeg.data(), jpeg.size(), picture);
    ASSERT_EQ(picture.width, w);
    ASSERT_EQ(picture.height, h);
    EXPECT_EQ(picture.stride(), 92u);
    EXPECT_EQ(picture.pixels.size(), 92u * h);
    // The first bytes in memory are the bottom row: blue, stored as B, G, R.
    EXPECT_GT(picture.pixels[0], 200);
    EXPECT_LT(picture.pixels[2], 50);
    EXPECT_GT(rgbAt(picture, 5, 1) >> 16, 200u);  // top row is red
}

TEST(JpegPicture, DamagedInputRaisesAnErrorAndLeavesThePictureAlone) {
    const auto good = makeJpeg(64, 64, 9, 9, 9);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 % 251);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 2);
    // A real picture whose frame header claims 65000 x 65000 pixels.
    std::vector<uint8_t> absurd = good;
    for (size_t i = 2; i + 9 < absurd.size(); ++i)
        if (absurd[i] == 0xFF && absurd[i + 1] == 0xC0) {
            absurd[i + 5] = absurd[i + 7] = 0xFD;
            absurd[i + 6] = absurd[i + 8] = 0xE8;
            break;
        }
    {
        TJpegDecoder decoder;
        int32_t w = 0, h = 0;
        EXPECT_THROW(decoder.readSize(absurd.data(), absurd.size(), &w, &h), EJpegError);
    }
    struct Case {
        const char* what;
        const std::vector<uint8_t>* data;
    };
    const Case cases[] = {
        {"truncated", &truncated}, {"garbage", &garbage}, {"start marker only", &headerOnly}, {"absurd size", &absurd}};
    for (const Case& c : cases) {
        TJpegDecoder decoder;
        TBitmap24 picture;
        picture.resize(4, 4);
        EXPECT_THROW(decoder.decode(c.data->data(), c.data->size(), picture), EJpegError) << c.what;
        EXPECT_EQ(picture.width, 4) << c.what;
    }
}

// Asked for I420, every subsampling of an even-sized picture comes out as I420 whose colours are
// those of the 24-bit decode, within what the two ways differ by: the rounding of full range to
// limited range and libyuv's fixed-point BT.601 coefficients (a level or two), and the chroma
// upsampling (libjpeg interpolates, libyuv repeats; a few levels on these gentle gradients, more
// where 4:2:2 and 4:4:4 are averaged down to 4:2:0). Seen: mean 0.7 to 1.0 levels, largest 5 to
// 7; planes left in full range differ by a mean of 7 and up to 21. Odd sizes stay 24-bit, byte
// for byte.
TEST(JpegPicture, DecodesToI420WithTheColoursOfThe24BitDecode) {
    struct Case {
        const char* what;
        int width, height, subsampling;
        bool i420;
    };
    const Case cases[] = {
        {"4:2:0", 320, 240, TJSAMP_420, true},      {"4:2:2", 320, 240, TJSAMP_422, true},
        {"4:4:4", 320, 240, TJSAMP_444, true},      {"grey", 320, 240, TJSAMP_GRAY, true},
        {"odd width", 321, 240, TJSAMP_420, false}, {"odd height", 320, 241, TJSAMP_444, false},
    };
    TJpegDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto jpeg = makeGradientJpeg(c.width, c.height, c.subsampling);
        TBitmap24 rgb, yuv;
        decoder.decode(jpeg.data(), jpeg.size(), rgb);
        decoder.decode(jpeg.data(), jpeg.size(), yuv, TPictureLayout::I420);
        ASSERT_EQ(rgb.layout, TPictureLayout::Rgb24);
        ASSERT_EQ(yuv.width, c.width);
        ASSERT_EQ(yuv.height, c.height);
        if (!c.i420) {
            EXPECT_EQ(yuv.layout, TPictureLayout::Rgb24);
            EXPECT_EQ(yuv.pixels, rgb.pixels);
            continue;
        }
        ASSERT_EQ(yuv.layout, TPictureLayout::I420);
        ASSERT_EQ(yuv.pixels.size(), size_t(c.width) * c.height * 3 / 2);
        const TPictureDifference d = compareRgb(i420AsRgb(yuv), rgb);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.largest, 10);
        // The same decoder again into the same memory gives the same planes.
        const std::vector<uint8_t> first = yuv.pixels;
        decoder.decode(jpeg.data(), jpeg.size(), yuv, TPictureLayout::I420);
        EXPECT_EQ(yuv.pixels, first);
    }
}

// JPEG's full range becomes limited range: white at 235, black at 16, no colour at 128.
TEST(JpegPicture, I420PlanesAreLimitedRange) {
    struct Case {
        uint8_t grey;
        int luma;
    };
    for (const Case& c : {Case{255, 235}, Case{0, 16}, Case{128, 126}}) {
        SCOPED_TRACE(int(c.grey));
        const auto jpeg = makeJpeg(64, 48, c.grey, c.grey, c.grey);
        TJpegDecoder decoder;
        TBitmap24 yuv;
        decoder.decode(jpeg.data(), jpeg.size(), yuv, TPictureLayout::I420);
        ASSERT_EQ(yuv.layout, TPictureLayout::I420);
        EXPECT_NEAR(yuv.planeY()[64 * 24 + 32], c.luma, 1);
        EXPECT_NEAR(yuv.planeU()[32 * 12 + 16], 128, 1);
        EXPECT_NEAR(yuv.planeV()[32 * 12 + 16], 128, 1);
    }
}

// The range conversion is the rounded formula for every value of every plane.
TEST(JpegPicture, RangeConversionIsTheRoundedFormulaForEveryValue) {
    TBitmap24 yuv;
    yuv.resizeI420(256, 4);  // Y: 1024 bytes, U and V: 256 each
    for (size_t i = 0; i < yuv.pixels.size(); ++i) yuv.pixels[i] = uint8_t(i);
    const std::vector<uint8_t> full = yuv.pixels;
    i420FullToLimitedRange(yuv);
    for (size_t i = 0; i < full.size(); ++i) {
        const int v = full[i];
        const long expected = i < 1024 ? std::lround(16 + v * 219.0 / 255) : std::lround(128 + (v - 128) * 224.0 / 255);
        ASSERT_EQ(yuv.pixels[i], expected) << "byte " << i << " value " << v;
    }
}
