// The frame extraction rule of motion-JPEG streams, alone and inside the downloader.
#include <gtest/gtest.h>

#include <random>

#include "NetcamTestSupport.h"
#include "filters/netcam/MjpegFrames.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

std::vector<uint8_t> part(const std::vector<uint8_t>& jpeg) {
    const std::string head =
        "--kavroframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

}  // namespace

TEST(FrameExtraction, FindsAPictureBetweenTwoStartMarkersButNotOneAtOffsetZero) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool found;
        size_t begin, end;
    };
    const Case cases[] = {
        {"two markers", bytes({0x00, 0xFF, 0xD8, 0xFF, 0x01, 0x02, 0xFF, 0xD8, 0xFF}), true, 1, 6},
        {"marker at 0 is skipped", bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD8, 0xFF, 0x02, 0xFF, 0xD8, 0xFF}), true, 4,
         8},
        {"only offset 0 and one more", bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD8, 0xFF}), false, 0, 0},
        {"one marker", bytes({0x00, 0xFF, 0xD8, 0xFF, 0x01, 0x02}), false, 0, 0},
        {"second starts within 3 bytes", bytes({0x00, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF}), false, 0, 0},
        {"FF D8 without FF", bytes({0x00, 0xFF, 0xD8, 0x00, 0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD8, 0xFF}), true, 4, 8},
        {"cut marker at the end", bytes({0x00, 0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD8}), false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto span = findMjpegFrame(c.data.data(), c.data.size());
        ASSERT_EQ(span.has_value(), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(span->begin, c.begin) << c.what;
            EXPECT_EQ(span->end, c.end) << c.what;
        }
    }
}

TEST(FrameExtraction, ScannerOverAGrowingBufferAgreesWithTheRule) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // Short runs from a small alphabet make markers and near-markers common.
        std::vector<uint8_t> stream(size_t(random() % 64));
        const uint8_t alphabet[] = {0xFF, 0xD8, 0x00, 0xFF};
        for (uint8_t& b : stream) b = alphabet[random() % 4];
        TMjpegFrameScanner scanner;
        std::vector<uint8_t> buffer;
        for (uint8_t b : stream) {
            buffer.push_back(b);
            const auto fromScanner = scanner.scan(buffer.data(), buffer.size());
            const auto fromRule = findMjpegFrame(buffer.data(), buffer.size());
            ASSERT_EQ(fromScanner.has_value(), fromRule.has_value()) << round;
            if (fromRule) {
                EXPECT_EQ(fromScanner->begin, fromRule->begin);
                EXPECT_EQ(fromScanner->end, fromRule->end);
                buffer.clear();
                scanner.reset();
            }
        }
    }
}

TEST(FrameExtraction, StreamReadInPiecesDecodesEverySecondPicture) {
    // Six pictures told apart by their colour; the stream is fed in pieces smaller than a picture.
    const uint8_t shades[] = {10, 50, 90, 130, 170, 210};
    std::vector<uint8_t> stream;
    for (uint8_t shade : shades) {
        const auto p = part(makeJpeg(64, 48, shade, shade, shade));
        stream.insert(stream.end(), p.begin(), p.end());
    }
    TKavroCCTVNSFDownloader downloader(nullptr);
    std::vector<int> seen;
    downloader.setPictureHook([&seen](const TBitmap24& picture) { seen.push_back(picture.at(32, 24)[1]); });
    for (size_t at = 0; at < stream.size(); at += 100)
        downloader.feedStream(stream.data() + at, std::min<size_t>(100, stream.size() - at));
    // Pictures 1, 3 and 5: each decode empties the buffer with the start of the next picture.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[0], shades[0], 3);
    EXPECT_NEAR(seen[1], shades[2], 3);
    EXPECT_NEAR(seen[2], shades[4], 3);
    EXPECT_EQ(downloader.decodedPictures(), 3u);
}

TEST(FrameExtraction, ABrokenPictureIsReportedAndTheStreamGoesOn) {
    std::vector<std::string> statuses;
    TKavroCCTVNSFDownloader downloader([&statuses](const std::string& text) { statuses.push_back(text); });
    std::vector<uint8_t> broken = bytes({'-', '-', 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
    broken.resize(300, 0x55);
    const auto good = part(makeJpeg(32, 32, 200, 0, 0));
    const auto next = part(makeJpeg(32, 32, 0, 0, 200));
    downloader.feedStream(broken.data(), broken.size());
    downloader.feedStream(good.data(), good.size());  // the broken one ends here and is decoded
    ASSERT_FALSE(statuses.empty());
    EXPECT_NE(statuses.back().find("JPEG"), std::string::npos) << statuses.back();
    EXPECT_EQ(downloader.decodedPictures(), 0u);
    // The good picture's start went with the broken one; the next pair decodes.
    downloader.feedStream(next.data(), next.size());
    downloader.feedStream(good.data(), good.size());
    EXPECT_EQ(downloader.decodedPictures(), 1u);
}

TEST(FrameExtraction, AStreamWithoutASecondMarkerHitsTheBufferLimit) {
    TKavroCCTVNSFDownloader downloader(nullptr);
    downloader.setMaxReceiveBytes(64 * 1024);
    std::vector<uint8_t> chunk(4096, 0x11);
    chunk[10] = 0xFF, chunk[11] = 0xD8, chunk[12] = 0xFF;
    downloader.feedStream(chunk.data(), chunk.size());
    chunk[10] = 0x11;
    bool thrown = false;
    for (int i = 0; i < 100 && !thrown; ++i) {
        try {
            downloader.feedStream(chunk.data(), chunk.size());
        } catch (const EHttpSocket& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), TKavroCCTVNSFDownloader::kTextBufferFull);
            EXPECT_GE(i, 14);  // not before the limit
        }
    }
    EXPECT_TRUE(thrown);
}
