// The frame extraction rule of motion-JPEG streams, alone and inside the downloader.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "NetcamTestSupport.h"
#include "filters/netcam/MjpegFrames.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"

namespace {

// Takes ints so that one list can mix hex bytes above 0x7F with character literals such as '-'
// without narrowing errors; the cast brings each down to a byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(uint8_t(b));
    return out;
}

// Wraps one JPEG as a multipart part. A frame runs from one start marker to the next, so what is
// cut out of a stream of such parts also carries the closing CR LF and the next part's header
// behind the JPEG data.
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

// The begin offset is the first FF D8 FF and the end offset, exclusive, is the next one. In "two
// markers" they stand at 1 and 6, so the picture is bytes 1 to 5. A second marker that shares its
// first FF with the last byte of the first one does not count.
TEST(FrameExtraction, FindsAPictureBetweenTwoStartMarkers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool found;
        size_t begin, end;
    };
    const Case cases[] = {
        {"two markers", bytes({0x00, 0xFF, 0xD8, 0xFF, 0x01, 0x02, 0xFF, 0xD8, 0xFF}), true, 1, 6},
        {"marker at 0 starts a picture", bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD8, 0xFF, 0x02, 0xFF, 0xD8, 0xFF}), true,
         0, 4},
        {"offset 0 and one more", bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD8, 0xFF}), true, 0, 4},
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

// The scanner is asked again after every added byte, so each possible split of a marker between
// two calls occurs. The fixed seed makes a failing round repeatable, and an empty stream simply
// skips the inner loop.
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
                // Only the bytes before the second marker go, as that marker also starts the next
                // picture: FF D8 FF 00 FF D8 FF gives the span 0 to 4 and leaves FF D8 FF.
                buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(fromRule->end));
                // The erase moved the remaining bytes to new offsets, so the scanner has to start
                // over from the front of the buffer.
                scanner.reset();
            }
        }
    }
}

TEST(FrameExtraction, EveryPictureIsDecodedOnceHoweverTheStreamIsSplit) {
    // Seven pictures numbered by their grey level. The last one has no successor yet, so the
    // first six are complete.
    const uint8_t shades[] = {10, 45, 80, 115, 150, 185, 220};
    std::vector<uint8_t> stream;
    std::vector<size_t> markers;  // offset of each picture's FF D8 FF in the stream
    for (uint8_t shade : shades) {
        const auto p = part(makeJpeg(64, 48, shade, shade, shade));
        const size_t at = stream.size();
        stream.insert(stream.end(), p.begin(), p.end());
        // The search starts at this part's own offset and stops at the first hit, which gives one
        // marker per picture; the later size check relies on that.
        for (size_t i = at; i + 2 < stream.size(); ++i)
            if (stream[i] == 0xFF && stream[i + 1] == 0xD8 && stream[i + 2] == 0xFF) {
                markers.push_back(i);
                break;
            }
    }
    ASSERT_EQ(markers.size(), std::size(shades));
    const size_t partSize = markers[1] - markers[0];

    // Cut points of the reads, as offsets into the stream.
    const auto cutsAround = [&](ptrdiff_t shift) {
        std::vector<size_t> cuts;
        // A negative shift larger than the first marker's offset wraps to a huge size_t, which the
        // feeding loop drops as lying beyond the stream.
        for (size_t m : markers) cuts.push_back(size_t(ptrdiff_t(m) + shift));
        return cuts;
    };
    const auto every = [&](size_t step) {
        std::vector<size_t> cuts;
        for (size_t at = step; at < stream.size(); at += step) cuts.push_back(at);
        return cuts;
    };
    const struct {
        const char* what;
        std::vector<size_t> cuts;
    } cases[] = {
        {"marker at the start of each read", cutsAround(0)},
        {"marker split after its first byte", cutsAround(1)},
        {"marker split after its second byte", cutsAround(2)},
        {"marker at the end of each read", cutsAround(3)},
        {"marker in the middle of a read", cutsAround(-(ptrdiff_t(partSize) / 2))},
        {"reads of 100 bytes", every(100)},
        {"reads of 7 bytes", every(7)},
        {"two pictures in one read", every(2 * partSize)},
        {"the whole stream in one read", {}},
    };
    for (const auto& c : cases) {
        TKavroCCTVNSFDownloader downloader(nullptr);
        std::vector<int> seen;
        // Samples the centre of the 64 x 48 picture. The pictures are grey, so one channel is
        // enough to identify the shade.
        downloader.setPictureHook([&seen](const TBitmap24& picture) { seen.push_back(picture.at(32, 24)[1]); });
        size_t from = 0;
        for (size_t cut : c.cuts) {
            // Keeps the reads non-empty and in rising order; an unusable cut just merges its bytes
            // into the following read.
            if (cut <= from || cut >= stream.size()) continue;
            downloader.feedStream(stream.data() + from, cut - from);
            from = cut;
        }
        // Feeds whatever follows the last cut, which is the whole stream when the case has no
        // cuts.
        downloader.feedStream(stream.data() + from, stream.size() - from);
        ASSERT_EQ(seen.size(), std::size(shades) - 1) << c.what;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], shades[i], 3) << c.what << ", picture " << i;
        EXPECT_EQ(downloader.decodedPictures(), std::size(shades) - 1) << c.what;
        // The last picture is decoded as soon as the next one begins.
        const auto next = part(makeJpeg(64, 48, 0, 0, 0));
        downloader.feedStream(next.data(), next.size());
        ASSERT_EQ(seen.size(), std::size(shades)) << c.what;
        EXPECT_NEAR(seen.back(), shades[std::size(shades) - 1], 3) << c.what;
    }
}

TEST(FrameExtraction, ABrokenPictureIsReportedAndTheStreamGoesOn) {
    std::vector<std::string> statuses;
    TKavroCCTVNSFDownloader downloader([&statuses](const std::string& text) { statuses.push_back(text); });
    std::vector<uint8_t> broken = bytes({'-', '-', 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
    // The 0x55 filler contains no FF, so the broken picture has no end until the good picture's
    // marker arrives.
    broken.resize(300, 0x55);
    const auto good = part(makeJpeg(32, 32, 200, 0, 0));
    const auto next = part(makeJpeg(32, 32, 0, 0, 200));
    downloader.feedStream(broken.data(), broken.size());
    downloader.feedStream(good.data(), good.size());  // the broken one ends here and is decoded
    ASSERT_FALSE(statuses.empty());
    EXPECT_NE(statuses.back().find("JPEG"), std::string::npos) << statuses.back();
    EXPECT_EQ(downloader.decodedPictures(), 0u);
    // The good picture stays: it is decoded when the next one begins.
    downloader.feedStream(next.data(), next.size());
    EXPECT_EQ(downloader.decodedPictures(), 1u);
    downloader.feedStream(good.data(), good.size());
    EXPECT_EQ(downloader.decodedPictures(), 2u);
}

TEST(FrameExtraction, AStreamWithoutASecondMarkerHitsTheBufferLimit) {
    TKavroCCTVNSFDownloader downloader(nullptr);
    // The limit of 65536 bytes equals 16 chunks of 4096.
    downloader.setMaxReceiveBytes(64 * 1024);
    std::vector<uint8_t> chunk(4096, 0x11);
    chunk[10] = 0xFF, chunk[11] = 0xD8, chunk[12] = 0xFF;
    downloader.feedStream(chunk.data(), chunk.size());
    // Without this FF the later chunks hold only D8 FF, so the marker in the first chunk never
    // gets a successor and the buffer can only grow.
    chunk[10] = 0x11;
    bool thrown = false;
    for (int i = 0; i < 100 && !thrown; ++i) {
        try {
            downloader.feedStream(chunk.data(), chunk.size());
        } catch (const EHttpSocket& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), TKavroCCTVNSFDownloader::kTextBufferFull);
            // By pass i, i + 2 chunks have been fed, counting the one before the loop. Pass 13
            // brings the total to 61440 bytes, still under the limit, and pass 14 reaches exactly
            // 65536.
            EXPECT_GE(i, 14);  // not before the limit
        }
    }
    // The checks in the handler run only if something is thrown, so a downloader that buffered all
    // 101 chunks silently would be noticed only here.
    EXPECT_TRUE(thrown);
}
