// The placeholder picture and the status band.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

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

// A camera's threads live as long as the camera; drawing a picture's text on one of them leaves
// no font file mapped for that thread (Qt would keep one per thread that draws text).
TEST(PictureText, ALongLivedThreadKeepsNoFontAfterDrawing) {
    auto fontMappings = [] {
        std::ifstream maps("/proc/self/maps");
        int n = 0;
        for (std::string line; std::getline(maps, line);)
            n += line.find(".ttf") != std::string::npos || line.find(".otf") != std::string::npos ||
                 line.find(".pfb") != std::string::npos;
        return n;
    };
    const int before = fontMappings();
    std::mutex lock;
    std::condition_variable changed;
    bool drawn = false, done = false;
    int textHeight = 0;
    std::thread camera([&] {
        TBitmap24 picture;
        paintPlaceholder(picture, 320, 240, "Trwa łączenie...");
        paintStatusBand(picture, "Brak połączenia");
        textHeight = pictureTextHeight();
        std::unique_lock guard(lock);
        drawn = true;
        changed.notify_all();
        changed.wait(guard, [&] { return done; });  // still alive while the mappings are counted
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return drawn; });
    }
    const int after = fontMappings();
    {
        std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    camera.join();
    EXPECT_GT(textHeight, 0);  // text was drawn
    EXPECT_EQ(after, before);
}
