// The frame store between the streaming thread and the GUI, and the picture formats it keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/filters/FrameConverter.h"
#include "platform/media/qt/VideoFormat.h"
#include "platform/media/qt/VideoFrameStore.h"

namespace {

// Converts and reports a refusal as a test failure. It returns a value, so it can't use ASSERT;
// after a failure the caller gets the format as far as it was filled.
VideoFormat formatOf(const CMediaType& mt) {
    VideoFormat f;
    EXPECT_EQ(videoFormatFromMediaType(mt, &f), S_OK);
    return f;
}

}  // namespace

TEST(VideoFrameStore, ReplacesAnUntakenFrameInsteadOfQueueingIt) {
    VideoFrameStore store;
    // 4 * 2 pixels of 4 bytes make 32 bytes, the exact size of the three test frames.
    const VideoFormat f = formatOf(makeRgbVideoType(4, 2, 32));
    const std::vector<uint8_t> a(32, 0xAA), b(32, 0xBB), c(32, 0xCC);
    EXPECT_FALSE(store.put(a.data(), a.size()));  // not connected yet
    store.setFormat(f);
    EXPECT_EQ(store.take(), nullptr);

    EXPECT_TRUE(store.put(a.data(), a.size()));   // nothing waiting: the caller posts a delivery
    EXPECT_FALSE(store.put(b.data(), b.size()));  // a still untaken: replaced
    EXPECT_EQ(store.droppedCount(), 1);
    // Taking hands over the newest frame, b, and clears the waiting state; without that the next
    // put would not ask for a delivery.
    auto taken = store.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->pixels, b);
    EXPECT_TRUE(store.put(c.data(), c.size()));  // taken: the next frame posts again
    EXPECT_EQ(store.latest()->pixels, c);
    EXPECT_EQ(taken->pixels, b);  // the frame being painted is not overwritten by later ones
    // Frames a, b and c were accepted, and a alone was replaced before anyone took it. The put
    // made before a format was set isn't counted.
    EXPECT_EQ(store.receivedCount(), 3);
    EXPECT_EQ(store.droppedCount(), 1);

    EXPECT_FALSE(store.put(a.data(), 31));  // shorter than the image: skipped, not counted
    EXPECT_EQ(store.receivedCount(), 3);
    // Dropping the format also drops the kept frame c, whose bytes could no longer be interpreted.
    store.clearFormat();
    EXPECT_EQ(store.latest(), nullptr);
}

TEST(VideoFrameStore, SourceRectangleMustLieInsideThePicture) {
    VideoFrameStore store;
    long l, t, w, h;
    // Without a format there is no picture to measure the rectangle against, so both setting and
    // reading are refused.
    EXPECT_EQ(store.setSourceRect(0, 0, 8, 8), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(store.sourceRect(&l, &t, &w, &h), VFW_E_NOT_CONNECTED);
    store.setFormat(formatOf(makeRgbVideoType(640, 480, 24)));
    // The accepted cases include one that ends exactly at the corner: 632 + 8 = 640 and 472 + 8 =
    // 480. A full-size rectangle moved by 8 ends at 648 or 488 and is refused, as are negative
    // origins and empty or negative sizes.
    struct Case {
        long left, top, width, height;
        HRESULT expected;
    } cases[] = {
        {0, 0, 640, 480, S_OK},          {8, 6, 624, 468, S_OK},         {632, 472, 8, 8, S_OK},
        {-8, 0, 640, 480, E_INVALIDARG}, {0, -1, 8, 8, E_INVALIDARG},    {0, 0, 0, 480, E_INVALIDARG},
        {0, 0, 640, -2, E_INVALIDARG},   {8, 0, 640, 480, E_INVALIDARG}, {0, 8, 640, 480, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // Each case starts from the whole picture, so a refused rectangle can be recognised by the
        // full 640x480 still being there.
        store.resetSourceRect();
        EXPECT_EQ(store.setSourceRect(c.left, c.top, c.width, c.height), c.expected)
            << c.left << "," << c.top << " " << c.width << "x" << c.height;
        ASSERT_EQ(store.sourceRect(&l, &t, &w, &h), S_OK);
        if (c.expected == S_OK)
            EXPECT_TRUE(l == c.left && t == c.top && w == c.width && h == c.height);
        else
            EXPECT_TRUE(l == 0 && t == 0 && w == 640 && h == 480);  // a refused rectangle changes nothing
    }
    // This rectangle would also fit into the next, smaller picture, so its disappearance shows
    // that setFormat resets it and doesn't merely clip it.
    store.setSourceRect(8, 8, 16, 16);
    store.setFormat(formatOf(makeRgbVideoType(320, 240, 24)));  // a new connection shows all of it
    ASSERT_EQ(store.sourceRect(&l, &t, &w, &h), S_OK);
    EXPECT_TRUE(l == 0 && t == 0 && w == 320 && h == 240);
}

TEST(VideoFormat, TakesTheFourRgbLayoutsOnly) {
    struct Case {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    std::vector<Case> cases;
    for (uint16_t bits : {32, 24}) cases.push_back({"rgb bottom-up", makeRgbVideoType(64, 48, bits), true});
    CMediaType rgb565;
    makeVideoMediaType(MEDIASUBTYPE_RGB565, 64, 48, 400000, &rgb565);
    cases.push_back({"rgb565", rgb565, true});
    CMediaType rgb555;
    makeVideoMediaType(MEDIASUBTYPE_RGB555, 64, 48, 400000, &rgb555);
    cases.push_back({"rgb555", rgb555, true});
    // A negative height marks rows stored top-down; the format must still report 48, as checked in
    // the loop below.
    cases.push_back({"rgb32 top-down", makeRgbVideoType(64, -48, 32), true});

    // BI_BITFIELDS: the masks after the header decide.
    auto withMasks = [](uint32_t r, uint32_t g, uint32_t b) {
        CMediaType mt;
        makeVideoMediaType(MEDIASUBTYPE_RGB565, 64, 48, 0, &mt);
        // Room for the header and three 4-byte masks directly behind it, where a BI_BITFIELDS
        // format keeps them.
        std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + 12);
        std::memcpy(block.data(), mt.pbFormat, sizeof(VIDEOINFOHEADER));
        // Only the compression changes; size and bit depth stay as made, so the masks alone
        // separate the two cases below.
        reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader.biCompression = BI_BITFIELDS;
        const uint32_t masks[3] = {r, g, b};
        std::memcpy(block.data() + sizeof(VIDEOINFOHEADER), masks, 12);
        mt.SetFormat(block.data(), uint32_t(block.size()));
        return mt;
    };
    cases.push_back({"565 bitfields", withMasks(0xF800, 0x07E0, 0x001F), true});
    // Green has six bits in 565 (0x07E0) and five in 555 (0x03E0). Subtype and masks contradict
    // each other here, and guessing either way would give wrong colours.
    cases.push_back({"565 subtype with 555 masks", withMasks(0x7C00, 0x03E0, 0x001F), false});

    CMediaType yuy2;
    makeVideoMediaType(MEDIASUBTYPE_YUY2, 64, 48, 0, &yuy2);
    cases.push_back({"yuy2", yuy2, false});
    cases.push_back({"rgb8", makeRgbVideoType(64, 48, 8), false});
    CMediaType wrongBits = makeRgbVideoType(64, 48, 24);
    // The subtype promises 4 bytes a pixel while the header says 3. Accepting it would lead to
    // reads past the end of each row.
    wrongBits.SetSubtype(&MEDIASUBTYPE_RGB32);
    cases.push_back({"rgb32 subtype with 24 bits", wrongBits, false});
    cases.push_back({"audio", makePcmAudioType(8000, 1, 16), false});
    CMediaType noWidth = makeRgbVideoType(64, 48, 32);
    noWidth.videoInfo()->bmiHeader.biWidth = 0;
    cases.push_back({"zero width", noWidth, false});

    for (const Case& c : cases) {
        VideoFormat f;
        const HRESULT hr = videoFormatFromMediaType(c.type, &f);
        // Only success or failure is compared: which error a refused type gets is left open.
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << c.what;
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(f.width(), 64) << c.what;
            EXPECT_EQ(f.height(), 48) << c.what;
            // The image size follows from the padded row length. For 24 bits that is 64 * 3 = 192
            // bytes a row and 9216 in all.
            EXPECT_EQ(f.imageSize(), f.stride() * 48u) << c.what;
        }
    }
}

TEST(VideoFormat, PackedDibCarriesHeaderMasksAndPixels) {
    struct Case {
        GUID subtype;
        int32_t height;
        uint32_t compression;
        uint32_t masks;  // bytes of colour masks between header and pixels
    } cases[] = {
        {MEDIASUBTYPE_RGB32, 2, BI_RGB, 0},
        {MEDIASUBTYPE_RGB24, -2, BI_RGB, 0},
        {MEDIASUBTYPE_RGB565, 2, BI_BITFIELDS, 12},
        {MEDIASUBTYPE_RGB555, 2, BI_RGB, 0},
    };
    for (const Case& c : cases) {
        CMediaType mt;
        // A width of 3 makes row padding matter: three RGB24 pixels take 9 bytes, and DIB rows are
        // rounded up to 12. Three 16-bit pixels take 6 bytes, rounded up to 8.
        ASSERT_EQ(makeVideoMediaType(c.subtype, 3, 2, 0, &mt), S_OK);
        // The sign is set afterwards in the header alone, so the type is built in the same way for
        // both row orders.
        mt.videoInfo()->bmiHeader.biHeight = c.height;
        const VideoFormat f = formatOf(mt);
        std::vector<uint8_t> pixels(f.imageSize());
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 1);
        const uint32_t size = packedDibSize(f);
        // For RGB565 this gives 40 + 12 + 16 = 68 bytes. RGB555 needs no masks, since 16-bit
        // BI_RGB already means 555.
        ASSERT_EQ(size, 40 + c.masks + f.imageSize());
        std::vector<uint8_t> dib(size);
        writePackedDib(f, pixels.data(), dib.data());
        BITMAPINFOHEADER h;
        // Copied out instead of cast, because a byte buffer promises no alignment for the header's
        // fields.
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 3);
        // The sign must survive: it is how a reader of the DIB knows the row order.
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biCompression, c.compression);
        EXPECT_EQ(h.biSizeImage, f.imageSize());
        // The pixels are copied as they are, with no flip and no repacking, and start right behind
        // the masks.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), dib.begin() + 40 + c.masks));
        if (c.masks) {
            uint32_t m[3];
            std::memcpy(m, dib.data() + 40, 12);
            EXPECT_TRUE(m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F);
        }
    }
}

// I420: three planes, w*h*3/2 bytes, rows top-down whatever the height's sign; the store keeps
// exactly that much of each frame.
TEST(VideoFormat, DescribesI420AsThreeTopDownPlanes) {
    for (const int32_t height : {48, -48}) {
        CMediaType mt;
        ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_I420, 64, 48, 400000, &mt), S_OK);
        // Unlike RGB, the sign must not change the row order here, so both heights have to give
        // the same description.
        mt.videoInfo()->bmiHeader.biHeight = height;
        const VideoFormat f = formatOf(mt);
        EXPECT_TRUE(f.isI420());
        EXPECT_EQ(f.width(), 64);
        EXPECT_EQ(f.height(), 48);
        EXPECT_FALSE(f.bottomUp()) << height;
        // The stride is that of the luma plane, one byte a pixel; the two chroma planes have rows
        // half as long.
        EXPECT_EQ(f.stride(), 64u);
        EXPECT_EQ(f.imageSize(), 64u * 48u * 3u / 2u);

        VideoFrameStore store;
        store.setFormat(f);
        // Sixteen bytes more than the picture, as a sample buffer may be larger than its frame.
        // The pattern lets the comparison below notice shifted bytes.
        std::vector<uint8_t> frame(f.imageSize() + 16);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13 + 5);
        EXPECT_FALSE(store.put(frame.data(), f.imageSize() - 1));  // the V plane cut short
        EXPECT_TRUE(store.put(frame.data(), frame.size()));
        ASSERT_TRUE(store.latest());
        // A reference into the frame the store holds; it stays valid because nothing is put or
        // cleared before it is used.
        const std::vector<uint8_t>& kept = store.latest()->pixels;
        EXPECT_EQ(kept.size(), f.imageSize());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), frame.begin()));
    }
    CMediaType oddHeight, wrongBits;
    makeVideoMediaType(MEDIASUBTYPE_I420, 64, 47, 0, &oddHeight);
    // Chroma rows cover two luma rows each, so 47 can't be split evenly. The output pointer is
    // null, so the refusal has to come before anything is written.
    EXPECT_EQ(videoFormatFromMediaType(oddHeight, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    makeVideoMediaType(MEDIASUBTYPE_I420, 64, 48, 0, &wrongBits);
    // I420 has 12 bits a pixel: 8 of luma and 4 of shared chroma. A header that says 16
    // contradicts its own subtype.
    wrongBits.videoInfo()->bmiHeader.biBitCount = 16;
    EXPECT_EQ(videoFormatFromMediaType(wrongBits, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
}
