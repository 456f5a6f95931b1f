// JPEG size reading and decoding, including what cameras and broken peers send.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "NetcamTestSupport.h"
#include "filters/netcam/JpegPicture.h"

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
