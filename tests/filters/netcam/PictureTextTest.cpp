// The placeholder picture and the status band.
#include <gtest/gtest.h>

#include "NetcamTestSupport.h"
#include "filters/netcam/PictureText.h"

namespace {

// White text, anti-aliased against blue: red and green carry it.
bool isText(uint32_t rgb) { return (rgb >> 16) > 160 && ((rgb >> 8) & 0xFF) > 160; }

int whitePixels(const TBitmap24& b, int top, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, int(b.height)); ++y)
        for (int x = 0; x < b.width; ++x) n += isText(rgbAt(b, x, y)) ? 1 : 0;
    return n;
}

}  // namespace

TEST(PictureText, PlaceholderIsBlueWithWhiteTextStartingAtTheMiddle) {
    TBitmap24 picture;
    ASSERT_TRUE(paintPlaceholder(picture, 320, 240, "Trwa łączenie..."));
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    const int textHeight = pictureTextHeight();
    ASSERT_GT(textHeight, 0);
    EXPECT_EQ(rgbAt(picture, 0, 0), 0x0000FFu);
    EXPECT_EQ(rgbAt(picture, 319, 239), 0x0000FFu);
    EXPECT_GT(whitePixels(picture, 120, 120 + textHeight), 20);
    EXPECT_EQ(whitePixels(picture, 0, 120), 0);
    EXPECT_EQ(whitePixels(picture, 120 + textHeight, 240), 0);
    // Centred: white on both sides of the middle column.
    int left = 0, right = 0;
    for (int y = 120; y < 120 + textHeight; ++y)
        for (int x = 0; x < 320; ++x)
            if (isText(rgbAt(picture, x, y))) (x < 160 ? left : right)++;
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

TEST(PictureText, StatusBandCoversOnlyTheMiddleRows) {
    TBitmap24 picture;
    picture.resize(200, 100);  // black
    paintStatusBand(picture, "Brak połączenia");
    const int textHeight = pictureTextHeight();
    EXPECT_EQ(rgbAt(picture, 0, 48), 0u);         // above the band
    EXPECT_EQ(rgbAt(picture, 0, 49), 0x0000FFu);  // band top = middle - 1
    EXPECT_EQ(rgbAt(picture, 0, 50 + textHeight), 0x0000FFu);
    EXPECT_EQ(rgbAt(picture, 0, 51 + textHeight), 0u);  // below the band
    EXPECT_GT(whitePixels(picture, 50, 50 + textHeight), 10);
}

TEST(PictureText, RefusesUnusableSizes) {
    TBitmap24 picture;
    EXPECT_FALSE(paintPlaceholder(picture, 0, 10, "x"));
    EXPECT_FALSE(paintPlaceholder(picture, 10, -1, "x"));
    EXPECT_FALSE(paintPlaceholder(picture, 100000, 10, "x"));
}
