// MJPEG decoding: a JPEG made here with TurboJPEG decodes to the right size, colours and row
// order; broken frames give an error (the decoder) or are dropped and counted (the filter).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/BaseFilter.h"
#include "platform/media/BaseOutputPin.h"
#include "platform/media/BaseRenderer.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/filters/FrameConverter.h"
#include "platform/media/filters/JpegFrameDecoder.h"
#include "platform/media/filters/MjpegDecoder.h"
#include "tests/support/TestFolders.h"

namespace {

// A JPEG of width x height whose top half is red and bottom half blue (4:4:4, high quality, so
// the colours survive compression closely).
std::vector<uint8_t> makeJpeg(int width, int height) {
    // Packed BGR with no row padding: pixel (x, y) starts at (y * width + x) * 3. The cast to
    // size_t comes first, so the product is not computed in int.
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Row 0 is the picture's top here, which is also how the compressor reads the buffer
            // with its flags at 0. For height 48, rows 0 to 23 are red and 24 to 47 blue.
            uint8_t* p = &bgr[(size_t(y) * width + x) * 3];
            const bool top = y < height / 2;
            p[0] = top ? 0 : 255;  // B
            p[1] = 0;              // G
            p[2] = top ? 255 : 0;  // R
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows, matching the buffer above. With out starting as
    // null, TurboJPEG allocates the result itself, so it has to go back through tjFree and not
    // free or delete.
    const int rc = tjCompress2(tj, bgr.data(), width, 0, height, TJPF_BGR, &out, &size, TJSAMP_444, 95, 0);
    std::vector<uint8_t> jpeg;
    // A failed compression leaves the vector empty, so callers can test for that before using the
    // frame.
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// Offset of the frame header (SOF0) marker, or 0 when there is none.
size_t sofOffset(const std::vector<uint8_t>& jpeg) {
    // The search starts after the two-byte start-of-image marker, so 0 can never be a match and is
    // free to mean "none". The bound keeps the size fields, which end at i + 8, inside the vector.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
    return 0;
}

// Channels in memory order, widened to int so that the differences taken by EXPECT_NEAR can go
// below zero.
struct Bgr {
    int b, g, r;
};

// memoryRow counts rows from the start of the buffer, not from the top of the picture, so the
// caller has to know the row order. Stepping by rowBytes skips the padding: with 92-byte rows, x =
// 5 in row 15 at 3 bytes a pixel is offset 92 * 15 + 15 = 1395.
Bgr pixelAt(const std::vector<uint8_t>& image, size_t rowBytes, int bytesPerPixel, int x, int memoryRow) {
    const uint8_t* p = &image[rowBytes * size_t(memoryRow) + size_t(x) * bytesPerPixel];
    return {p[0], p[1], p[2]};
}

// JPEG is lossy even at high quality, so each channel may be off by up to 8. The checks are
// non-fatal, and the label tells which case and row failed.
void expectColour(Bgr got, Bgr want, const std::string& what) {
    EXPECT_NEAR(got.b, want.b, 8) << what;
    EXPECT_NEAR(got.g, want.g, 8) << what;
    EXPECT_NEAR(got.r, want.r, 8) << what;
}

const Bgr kRed{0, 0, 255};
const Bgr kBlue{255, 0, 0};

}  // namespace

// Width and height differ, so a decoder that swapped them would fail here.
TEST(JpegFrameDecoder, ReadsTheSizeOfAFrame) {
    const std::vector<uint8_t> jpeg = makeJpeg(64, 48);
    ASSERT_FALSE(jpeg.empty());
    JpegFrameDecoder decoder;
    int w = 0, h = 0;
    ASSERT_EQ(decoder.readSize(jpeg.data(), jpeg.size(), &w, &h), S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

// Decodes one picture in each mix of pixel format and row order and looks at a pixel in the first
// and last memory rows. The two colours tell the row order apart, and the shared decoder shows
// that settings from one call do not leak into the next.
TEST(JpegFrameDecoder, DecodesColoursInEitherRowOrderAndPixelFormat) {
    struct Case {
        JpegFrameDecoder::Output format;
        bool bottomUp;
        int bytesPerPixel;
    };
    const Case cases[] = {{JpegFrameDecoder::Output::Bgr24, true, 3},
                          {JpegFrameDecoder::Output::Bgr24, false, 3},
                          {JpegFrameDecoder::Output::Bgrx32, true, 4},
                          {JpegFrameDecoder::Output::Bgrx32, false, 4}};
    // 30 pixels of RGB24 need 90 bytes a row, padded to 92 as a bitmap row must be.
    const int width = 30, height = 16;
    const std::vector<uint8_t> jpeg = makeJpeg(width, height);
    JpegFrameDecoder decoder;
    for (const Case& k : cases) {
        // The image is a whole number of padded rows, so dividing by the height gives the row
        // length: 92 * 16 = 1472 bytes for 24 bits and 120 * 16 = 1920 for 32 bits.
        const size_t size = JpegFrameDecoder::imageSize(k.format, width, height);
        const size_t rowBytes = size / height;
        EXPECT_EQ(rowBytes % 4, 0u);
        // The fill value 0x77 (119) is far from both 0 and 255, so a pixel the decoder never wrote
        // fails the colour check.
        std::vector<uint8_t> image(size, 0x77);
        const std::string what = std::to_string(k.bytesPerPixel * 8) + (k.bottomUp ? " bottom-up" : " top-down");
        ASSERT_EQ(decoder.decode(jpeg.data(), jpeg.size(), k.format, width, height, k.bottomUp, image.data(), size),
                  S_OK)
            << what;
        // The first row in memory is the picture's bottom (blue) row for a bottom-up bitmap.
        expectColour(pixelAt(image, rowBytes, k.bytesPerPixel, 5, 0), k.bottomUp ? kBlue : kRed, what + " first row");
        expectColour(pixelAt(image, rowBytes, k.bytesPerPixel, 25, height - 1), k.bottomUp ? kRed : kBlue,
                     what + " last row");
        // The unused fourth byte must be written as 0xFF; if the decoder skipped it, the 0x77 fill
        // would still be there.
        if (k.bytesPerPixel == 4) {
            EXPECT_EQ(image[3], 0xFF) << what;
        }
    }
}

// Each kind of damage must give its own error code, and the decoder must stay usable afterwards.
TEST(JpegFrameDecoder, BrokenFramesGiveAnErrorNotACrash) {
    const std::vector<uint8_t> jpeg = makeJpeg(64, 48);
    ASSERT_FALSE(jpeg.empty());
    // Half a file has no end marker. The libjpeg family can treat a premature end as a mere
    // warning and fill in the rest, so the decoder has to turn that into an error itself.
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    std::vector<uint8_t> garbage(4000);
    // A fixed formula, so each run sees the same bytes. It starts 7, 138, 13, which is not the FF
    // D8 a JPEG opens with.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> damagedScan = jpeg;
    // Markers in the middle of the entropy-coded data break the scan.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40 && i + 2 < jpeg.size(); i += 2) {
        // FF D9 is the end-of-image marker. Up to 20 such pairs overwrite 40 bytes, and the i + 2
        // bound in the loop keeps both writes inside the vector.
        damagedScan[i] = 0xFF;
        damagedScan[i + 1] = 0xD9;
    }
    std::vector<uint8_t> huge = jpeg;
    const size_t sof = sofOffset(huge);
    // Fatal, because with an offset of 0 the writes below would hit the wrong header bytes.
    ASSERT_NE(sof, 0u);
    // After the marker come two length bytes and one precision byte, so the height is at +5 and
    // the width at +7, both big-endian: 0x4E20 is 20000.
    huge[sof + 5] = 0x4E, huge[sof + 6] = 0x20;  // height 20000
    huge[sof + 7] = 0x4E, huge[sof + 8] = 0x20;  // width 20000

    struct Case {
        const char* what;
        // Points at the vectors declared above, which have to outlive the table.
        const std::vector<uint8_t>* data;
        HRESULT expected;
    };
    // A zero-length frame, whose data() may well be null, must be refused before the bytes are
    // read.
    const std::vector<uint8_t> empty;
    const Case cases[] = {
        {"truncated", &truncated, VFW_E_INVALID_FILE_FORMAT},
        {"garbage", &garbage, VFW_E_INVALID_FILE_FORMAT},
        {"damaged scan", &damagedScan, VFW_E_INVALID_FILE_FORMAT},
        {"empty", &empty, VFW_E_INVALID_FILE_FORMAT},
        {"absurd size", &huge, VFW_E_INVALIDMEDIATYPE},
    };
    // One decoder and one buffer serve all the cases. The absurd size is expected to give a
    // different code from an ordinary size mismatch, so the limit has to be checked before the
    // frame is compared with the requested 64 x 48.
    JpegFrameDecoder decoder;
    std::vector<uint8_t> image(JpegFrameDecoder::imageSize(JpegFrameDecoder::Output::Bgr24, 64, 48));
    for (const Case& k : cases) {
        EXPECT_EQ(decoder.decode(k.data->data(), k.data->size(), JpegFrameDecoder::Output::Bgr24, 64, 48, true,
                                 image.data(), image.size()),
                  k.expected)
            << k.what;
        // One bad frame must not spoil the next good one.
        EXPECT_EQ(decoder.decode(jpeg.data(), jpeg.size(), JpegFrameDecoder::Output::Bgr24, 64, 48, true, image.data(),
                                 image.size()),
                  S_OK)
            << "good frame after " << k.what;
    }
}

TEST(JpegFrameDecoder, RefusesAnotherSizeOrASmallBuffer) {
    const std::vector<uint8_t> jpeg = makeJpeg(64, 48);
    JpegFrameDecoder decoder;
    // 64 * 48 * 4 = 12288 bytes, more than the 2304 that 32 x 24 at 24 bits needs. The first
    // refusal therefore comes from the size mismatch and not from the buffer.
    std::vector<uint8_t> image(JpegFrameDecoder::imageSize(JpegFrameDecoder::Output::Bgrx32, 64, 48));
    EXPECT_EQ(decoder.decode(jpeg.data(), jpeg.size(), JpegFrameDecoder::Output::Bgr24, 32, 24, true, image.data(),
                             image.size()),
              VFW_E_TYPE_NOT_ACCEPTED);
    // Everything matches except that the buffer is one byte short, which pins the exact limit.
    EXPECT_EQ(decoder.decode(jpeg.data(), jpeg.size(), JpegFrameDecoder::Output::Bgrx32, 64, 48, true, image.data(),
                             image.size() - 1),
              VFW_E_BUFFER_OVERFLOW);
    // imageSize answers 0 for sizes it refuses, so callers have to check for it before allocating.
    // 20000 x 10 would need a modest 600,000 bytes, so the width is what rules it out; 10000 x
    // 10000 would need 300,000,000.
    EXPECT_EQ(JpegFrameDecoder::imageSize(JpegFrameDecoder::Output::Bgr24, 20000, 10), 0u);
    EXPECT_EQ(JpegFrameDecoder::imageSize(JpegFrameDecoder::Output::Bgr24, 10000, 10000), 0u);
}

// --- the filter ---------------------------------------------------------------------------------

namespace {

// An output pin that delivers the bytes the test gives it, as an MJPEG camera would.
class PushPin : public CBaseOutputPin {
public:
    // The pin shares the filter's own lock, and keeps a copy of the one type it will offer.
    PushPin(CBaseFilter* filter, HRESULT* result, const CMediaType& type)
        : CBaseOutputPin("Push pin", filter, &filter->filterLock(), result, "Out"), type_(type) {}

    // The whole type has to match. S_FALSE is a success code, so refusal is told by comparing with
    // S_OK, not by FAILED.
    HRESULT CheckMediaType(const CMediaType* type) override { return *type == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // One buffer of 1 MiB, which bounds the frames push() can copy. With a single buffer, the
        // next push gets one only after the last sample has been released downstream.
        ALLOCATOR_PROPERTIES want{1, 1 << 20, 1, 0}, got{};
        return allocator->SetProperties(&want, &got);
    }
    // Borrows a buffer, fills it, stamps it and delivers it, and returns what the downstream
    // filter answered. The pins must be connected and the filters started first, or there is no
    // buffer to borrow.
    HRESULT push(const std::vector<uint8_t>& bytes, REFERENCE_TIME start) {
        ComPtr<IMediaSample> sample;
        if (HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0); FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::copy(bytes.begin(), bytes.end(), p);
        // The buffer is far larger than a frame, so the decoder learns where the JPEG ends from
        // this length.
        sample->SetActualDataLength(long(bytes.size()));
        // The shortest non-empty interval. The tests use the start time as a frame number, to see
        // which frames came through.
        REFERENCE_TIME stop = start + 1;
        sample->SetTime(&start, &stop);
        return Deliver(sample.get());
    }

private:
    const CMediaType type_;
};

class PushSource : public CBaseFilter {
public:
    explicit PushSource(const CMediaType& type) : CBaseFilter("Push source", nullptr, GUID_NULL) {
        HRESULT hr = S_OK;
        // Made in the constructor body, when the base class and the lock the pin refers to already
        // exist.
        pin_ = std::make_unique<PushPin>(this, &hr, type);
    }
    int GetPinCount() override { return 1; }
    // Hands out a plain pointer; the filter keeps ownership of its pin.
    CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
    PushPin* pin() { return pin_.get(); }

private:
    std::unique_ptr<PushPin> pin_;
};

// Takes one RGB subtype and keeps every frame with its start time.
class FrameCatcher : public CBaseRenderer {
public:
    explicit FrameCatcher(const GUID& subtype)
        : CBaseRenderer("Frame catcher", nullptr, GUID_NULL, "In"), subtype_(subtype) {}
    HRESULT CheckMediaType(const CMediaType* type) override { return type->subtype == subtype_ ? S_OK : S_FALSE; }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* p = nullptr;
        // The sample's memory goes back to the allocator after this call, so the bytes are copied
        // and the pointer is not kept.
        sample->GetPointer(&p);
        // Starts at -1, so a sample without a time is not mistaken for the one that starts at 0.
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        std::lock_guard g(lock_);
        frames_.emplace_back(start, std::vector<uint8_t>(p, p + sample->GetActualDataLength()));
        return S_OK;
    }
    // Returns a copy made under the lock, so the caller can read it while more frames arrive.
    std::vector<std::pair<REFERENCE_TIME, std::vector<uint8_t>>> frames() {
        std::lock_guard g(lock_);
        return frames_;
    }

private:
    const GUID subtype_;
    std::mutex lock_;
    std::vector<std::pair<REFERENCE_TIME, std::vector<uint8_t>>> frames_;  // guarded by lock_
};

// FindPin's result is dropped; a wrong name shows up as an empty pointer.
ComPtr<IPin> pinOf(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

class MjpegDecoderFilter : public ::testing::Test {
protected:
    TestFolders folders_;
};

}  // namespace

TEST_F(MjpegDecoderFilter, IsRegisteredWithNormalMerit) {
    const auto filters = builtinFilters();
    auto it = std::find_if(filters.begin(), filters.end(),
                           [](const BuiltinFilterInfo& f) { return f.clsid == CLSID_MjpegDec; });
    // Fatal, because the iterator is dereferenced below.
    ASSERT_NE(it, filters.end());
    EXPECT_EQ(it->name, "MJPEG Decompressor");
    EXPECT_EQ(it->merit, MERIT_NORMAL);
    ASSERT_EQ(it->pins.size(), 2u);
    // The first pin is the input, and it lists MJPEG video as its one type.
    EXPECT_EQ(it->pins[0].types, (std::vector<std::pair<GUID, GUID>>{{MEDIATYPE_Video, MEDIASUBTYPE_MJPG}}));
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(createInstance(CLSID_MjpegDec, filter), S_OK);
}

// Good, truncated, garbage and good frames in a row: both good ones arrive decoded, the broken
// ones are dropped and counted, and the stream goes on.
TEST_F(MjpegDecoderFilter, DecodesGoodFramesAndDropsBrokenOnes) {
    const int width = 64, height = 48;
    const std::vector<uint8_t> jpeg = makeJpeg(width, height);
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3));
    // A run of one byte value, with no start-of-image marker in it.
    const std::vector<uint8_t> garbage(3000, 0xA5);

    // The catcher takes a single subtype, so it decides which output format the decoder has to
    // agree to. Each round builds new filters, so the drop counter starts afresh.
    for (const GUID& output : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}) {
        const int bytesPerPixel = output == MEDIASUBTYPE_RGB24 ? 3 : 4;
        CMediaType mjpg;
        // The frame interval is in units of 100 ns: 400000 is 40 ms, or 25 frames a second.
        ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_MJPG, width, height, 400000, &mjpg), S_OK);
        ComPtr<PushSource> source(new PushSource(mjpg));
        ComPtr<CMjpegDecoder> decoder(new CMjpegDecoder(nullptr));
        ComPtr<FrameCatcher> catcher(new FrameCatcher(output));
        ComPtr<IPin> push = pinOf(source.get(), "Out"), in = pinOf(decoder.get(), "Input"),
                     out = pinOf(decoder.get(), "Output"), sink = pinOf(catcher.get(), "In");
        ASSERT_EQ(push->Connect(in.get(), nullptr), S_OK);
        ASSERT_EQ(out->Connect(sink.get(), nullptr), S_OK);
        CMediaType agreed;
        ASSERT_EQ(out->ConnectionMediaType(&agreed), S_OK);
        // In a bitmap header a positive height means that the bottom row comes first in memory.
        EXPECT_EQ(agreed.videoInfo()->bmiHeader.biHeight, height) << "bottom-up";
        EXPECT_EQ(agreed.videoInfo()->bmiHeader.biBitCount, bytesPerPixel * 8);

        // Started from the renderer back to the source, so each receiver is ready before data can
        // reach it.
        catcher->Run(0);
        decoder->Run(0);
        source->Run(0);
        // Delivery is synchronous without a clock: each push returns after the catcher rendered.
        EXPECT_EQ(source->pin()->push(jpeg, 0), S_OK);
        // A broken frame still answers S_OK, because a failure code would tell the source to stop
        // sending.
        EXPECT_EQ(source->pin()->push(truncated, 1), S_OK);
        EXPECT_EQ(source->pin()->push(garbage, 2), S_OK);
        EXPECT_EQ(source->pin()->push(jpeg, 3), S_OK);
        source->Stop();
        decoder->Stop();
        catcher->Stop();

        const auto frames = catcher->frames();
        ASSERT_EQ(frames.size(), 2u);
        // The start times prove that pushes 0 and 3 survived, not just that some two frames did.
        EXPECT_EQ(frames[0].first, 0);
        EXPECT_EQ(frames[1].first, 3);
        EXPECT_EQ(decoder->DroppedFrames(), 2);
        // 64 pixels take 192 or 256 bytes, both already multiples of 4, so the images are 9216 and
        // 12288 bytes.
        const size_t rowBytes = dibRowBytes(width, uint16_t(bytesPerPixel * 8));
        ASSERT_EQ(frames[1].second.size(), rowBytes * height);
        // The second frame is the one examined because it was decoded right after the two broken
        // ones.
        expectColour(pixelAt(frames[1].second, rowBytes, bytesPerPixel, 10, 0), kBlue, "bottom row");
        expectColour(pixelAt(frames[1].second, rowBytes, bytesPerPixel, 10, height - 1), kRed, "top row");
        // Disconnect breaks just its own side of a link, so both pins of each pair are told;
        // otherwise they would go on holding references to each other.
        push->Disconnect(), in->Disconnect(), out->Disconnect(), sink->Disconnect();
    }
}

TEST_F(MjpegDecoderFilter, TakesOnlyMjpegOfASaneSize) {
    ComPtr<IBaseFilter> decoder;
    ASSERT_EQ(createInstance(CLSID_MjpegDec, decoder), S_OK);
    ComPtr<IPin> input = pinOf(decoder.get(), "Input");
    CMediaType mt;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_MJPG, 640, 480, 400000, &mt), S_OK);
    EXPECT_EQ(input->QueryAccept(&mt), S_OK);
    // Changes the dimensions inside the type that was just accepted, so they alone explain the
    // refusal.
    mt.videoInfo()->bmiHeader.biWidth = 12000;
    mt.videoInfo()->bmiHeader.biHeight = 12000;
    EXPECT_EQ(input->QueryAccept(&mt), S_FALSE);
    // The size is fine again; here the subtype is the reason.
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_YUYV, 640, 480, 400000, &mt), S_OK);
    EXPECT_EQ(input->QueryAccept(&mt), S_FALSE);
}
