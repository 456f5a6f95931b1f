// The video encoder's input conversion: every camera format reaches the codec upright and in its
// colours, whichever conversion path it takes (bottom-up and top-down RGB, packed 4:2:2, I420).
#include <gtest/gtest.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/media/filters/FrameConverter.h"
#include "platform/wm/WMEncoders.h"
#include "platform/wm/WMInterfaces.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kW = 64, kH = 48;

// The picture: top half red, bottom half blue, in the input's own layout.
std::vector<BYTE> picture(REFGUID subtype, bool bottomUp) {
    FrameLayout layout{subtype, kW, kH, bottomUp};
    std::vector<BYTE> data(frameImageSize(layout));
    if (subtype == MEDIASUBTYPE_I420) {
        // Y plane, then U, then V at half the width and height; each plane's upper half red.
        BYTE* y = data.data();
        BYTE* u = y + kW * kH;
        BYTE* v = u + (kW / 2) * (kH / 2);
        std::memset(y, 81, kW * kH / 2), std::memset(y + kW * kH / 2, 41, kW * kH / 2);
        std::memset(u, 90, kW * kH / 8), std::memset(u + kW * kH / 8, 240, kW * kH / 8);
        std::memset(v, 240, kW * kH / 8), std::memset(v + kW * kH / 8, 110, kW * kH / 8);
        return data;
    }
    const int stride = int(data.size() / kH);
    for (int row = 0; row < kH; ++row) {
        const bool top = (bottomUp ? kH - 1 - row : row) < kH / 2;
        BYTE* p = data.data() + size_t(row) * stride;
        for (int x = 0; x < kW; ++x) {
            if (subtype == MEDIASUBTYPE_RGB32) {
                const BYTE px[4] = {BYTE(top ? 0 : 255), 0, BYTE(top ? 255 : 0), 255};  // B G R X
                std::memcpy(p + x * 4, px, 4);
            } else if (subtype == MEDIASUBTYPE_RGB24) {
                const BYTE px[3] = {BYTE(top ? 0 : 255), 0, BYTE(top ? 255 : 0)};
                std::memcpy(p + x * 3, px, 3);
            } else {
                // BT.601 limited range: red Y 81 U 90 V 240, blue Y 41 U 240 V 110.
                const BYTE y = top ? 81 : 41, u = top ? 90 : 240, v = top ? 240 : 110;
                const bool uyvy = subtype == MEDIASUBTYPE_UYVY;
                BYTE* q = p + (x / 2) * 4;
                if (uyvy) {
                    q[0] = u, q[1] = y, q[2] = v, q[3] = y;
                } else {
                    q[0] = y, q[1] = u, q[2] = y, q[3] = v;
                }
            }
        }
    }
    return data;
}

struct InputCase {
    const char* name;
    GUID subtype;
    bool bottomUp;
};

class VideoEncoderInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(VideoEncoderInput, ReachesTheCodecUprightAndInColour) {
    const InputCase& c = GetParam();
    CMediaType input;
    ASSERT_EQ(makeVideoMediaType(c.subtype, kW, kH, 400000, &input), S_OK);
    if (!c.bottomUp && isRgbSubtype(c.subtype)) input.videoInfo()->bmiHeader.biHeight = -kH;
    WMStreamData stream;
    stream.majortype = MEDIATYPE_Video;
    stream.number = 1;
    stream.bitrate = 2000000;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_RGB24, kW, kH, 400000, &stream.mediaType), S_OK);
    stream.mediaType.subtype = WMMEDIASUBTYPE_WMV2;
    stream.mediaType.videoInfo()->bmiHeader.biCompression = makeFourCC('W', 'M', 'V', '2');

    WMVideoEncoder encoder;
    ASSERT_EQ(encoder.open(stream, input), S_OK);
    std::vector<std::vector<uint8_t>> packets;
    const PacketSink sink = [&](AVPacket* p) { packets.emplace_back(p->data, p->data + p->size); };
    const std::vector<BYTE> data = picture(c.subtype, c.bottomUp);
    ASSERT_EQ(encoder.encode(data.data(), long(data.size()), 0, true, sink), S_OK);
    ASSERT_EQ(encoder.flush(sink), S_OK);
    ASSERT_FALSE(packets.empty());

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMV2);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    dec->width = kW;
    dec->height = kH;
    const AVCodecContext* enc = encoder.context();
    dec->extradata = static_cast<uint8_t*>(av_mallocz(size_t(enc->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(dec->extradata, enc->extradata, size_t(enc->extradata_size));
    dec->extradata_size = enc->extradata_size;
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    pkt->data = packets[0].data();
    pkt->size = int(packets[0].size());
    ASSERT_EQ(avcodec_send_packet(dec, pkt), 0);
    avcodec_send_packet(dec, nullptr);
    ASSERT_EQ(avcodec_receive_frame(dec, frame), 0);
    const auto at = [&](int plane, int x, int y) { return int(frame->data[plane][y * frame->linesize[plane] + x]); };
    // Red above, blue below (lossy: a few levels either way).
    EXPECT_NEAR(at(0, kW / 2, kH / 4), 81, 8) << c.name;
    EXPECT_NEAR(at(2, kW / 4, kH / 8), 240, 8) << c.name;
    EXPECT_NEAR(at(0, kW / 2, 3 * kH / 4), 41, 8) << c.name;
    EXPECT_NEAR(at(1, kW / 4, 3 * kH / 8), 240, 8) << c.name;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoEncoderInput,
                         ::testing::Values(InputCase{"RGB32 bottom-up", MEDIASUBTYPE_RGB32, true},
                                           InputCase{"RGB32 top-down", MEDIASUBTYPE_RGB32, false},
                                           InputCase{"RGB24 bottom-up", MEDIASUBTYPE_RGB24, true},
                                           InputCase{"YUY2", MEDIASUBTYPE_YUY2, false},
                                           InputCase{"UYVY", MEDIASUBTYPE_UYVY, false},
                                           InputCase{"I420", MEDIASUBTYPE_I420, false}));

// --- I420 input against RGB24 input ---------------------------------------------------------------

WMStreamData wmv2Stream(int width, int height) {
    WMStreamData stream;
    stream.majortype = MEDIATYPE_Video;
    stream.number = 1;
    stream.bitrate = 2000000;
    makeVideoMediaType(MEDIASUBTYPE_RGB24, width, height, 400000, &stream.mediaType);
    stream.mediaType.subtype = WMMEDIASUBTYPE_WMV2;
    stream.mediaType.videoInfo()->bmiHeader.biCompression = makeFourCC('W', 'M', 'V', '2');
    return stream;
}

// The decoded key frame of one input frame: its Y, U and V planes, tightly packed.
std::vector<uint8_t> encodeAndDecode(const CMediaType& input, const std::vector<BYTE>& data) {
    const VIDEOINFOHEADER* vih = input.videoInfo();
    const int w = vih->bmiHeader.biWidth, h = std::abs(vih->bmiHeader.biHeight);
    WMVideoEncoder encoder;
    EXPECT_EQ(encoder.open(wmv2Stream(w, h), input), S_OK);
    std::vector<uint8_t> stream;
    const PacketSink sink = [&](AVPacket* p) {
        if (stream.empty()) stream.assign(p->data, p->data + p->size);
    };
    EXPECT_EQ(encoder.encode(data.data(), long(data.size()), 0, true, sink), S_OK);
    EXPECT_EQ(encoder.flush(sink), S_OK);
    if (stream.empty()) return {};

    AVCodecContext* dec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_WMV2));
    dec->width = w;
    dec->height = h;
    const AVCodecContext* enc = encoder.context();
    dec->extradata = static_cast<uint8_t*>(av_mallocz(size_t(enc->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(dec->extradata, enc->extradata, size_t(enc->extradata_size));
    dec->extradata_size = enc->extradata_size;
    std::vector<uint8_t> planes;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = stream.data();
    pkt->size = int(stream.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_open2(dec, nullptr, nullptr) == 0 && avcodec_send_packet(dec, pkt) == 0 &&
        avcodec_send_packet(dec, nullptr) >= 0 && avcodec_receive_frame(dec, frame) == 0) {
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
            for (int y = 0; y < ph; ++y)
                planes.insert(planes.end(), frame->data[plane] + y * frame->linesize[plane],
                              frame->data[plane] + y * frame->linesize[plane] + pw);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return planes;
}

// A picture with detail in every direction and colour: gradients across and down, a bright box.
std::vector<BYTE> gradientRgb24(int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> data(size_t(stride) * size_t(h));
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;  // bottom-up
        for (int x = 0; x < w; ++x) {
            const bool box = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
            BYTE* p = data.data() + size_t(row) * size_t(stride) + size_t(x) * 3;
            p[0] = BYTE(box ? 250 : 255 - x * 255 / w);  // B
            p[1] = BYTE(box ? 250 : y * 255 / h);        // G
            p[2] = BYTE(box ? 250 : x * 255 / w);        // R
        }
    }
    return data;
}

// An I420 frame of a picture comes out of the codec as the same picture given as RGB24 does (the
// RGB24 path converts to the codec's 4:2:0 with libyuv's BT.601 conversion, as I420 sources do).
TEST(VideoEncoderI420Input, DecodesLikeTheSamePictureGivenAsRgb24) {
    constexpr int w = 96, h = 64;
    CMediaType rgbType, i420Type;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_RGB24, w, h, 400000, &rgbType), S_OK);
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_I420, w, h, 400000, &i420Type), S_OK);
    const std::vector<BYTE> rgb = gradientRgb24(w, h);
    std::vector<BYTE> i420(size_t(w) * h * 3 / 2);
    BYTE* y = i420.data();
    BYTE* u = y + w * h;
    BYTE* v = u + (w / 2) * (h / 2);
    // The bottom-up DIB read with a negative height comes out top-down.
    ASSERT_EQ(libyuv::RGB24ToI420(rgb.data(), (w * 3 + 3) & ~3, y, w, u, w / 2, v, w / 2, w, -h), 0);

    const std::vector<uint8_t> fromRgb = encodeAndDecode(rgbType, rgb);
    const std::vector<uint8_t> fromI420 = encodeAndDecode(i420Type, i420);
    ASSERT_EQ(fromRgb.size(), i420.size());
    ASSERT_EQ(fromI420.size(), i420.size());
    int worst = 0, worstToInput = 0;
    for (size_t i = 0; i < i420.size(); ++i) {
        worst = std::max(worst, std::abs(int(fromRgb[i]) - int(fromI420[i])));
        worstToInput = std::max(worstToInput, std::abs(int(fromI420[i]) - int(i420[i])));
    }
    EXPECT_LE(worst, 2);          // the same frame reaches the codec either way
    EXPECT_LE(worstToInput, 24);  // and the decoded picture is the input, give or take the codec's loss
}

// A sample shorter than the three planes (w*h*3/2 bytes) is refused, not read past its end.
TEST(VideoEncoderI420Input, RefusesAShortFrame) {
    CMediaType input;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_I420, kW, kH, 400000, &input), S_OK);
    WMVideoEncoder encoder;
    ASSERT_EQ(encoder.open(wmv2Stream(kW, kH), input), S_OK);
    const PacketSink sink = [](AVPacket*) {};
    std::vector<BYTE> frame(size_t(kW) * kH * 3 / 2, 128);
    EXPECT_EQ(encoder.encode(frame.data(), long(frame.size()) - 1, 0, true, sink), E_INVALIDARG);
    EXPECT_EQ(encoder.encode(frame.data(), long(frame.size()), 0, true, sink), S_OK);
}

// Keeps a caller's frame alive for the codec: counts its references.
struct CountingOwner : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override {
        peak = std::max(peak, ++count);
        return ULONG(count);
    }
    ULONG Release() override { return ULONG(--count); }
    int count = 1, peak = 1;
};

// Same-size I420 frames handed over with their owner reach the codec as they are: the stream is
// byte for byte the one of the same frames copied first, the codec referenced the owner while it
// took the frame, and no reference is left once a frame is encoded.
TEST(VideoEncoderI420Input, AnOwnersFramesGiveTheSameStreamWithoutACopy) {
    constexpr int w = 96, h = 64, kFrames = 8;
    CMediaType input;
    ASSERT_EQ(makeVideoMediaType(MEDIASUBTYPE_I420, w, h, 400000, &input), S_OK);
    std::vector<std::vector<BYTE>> frames;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<BYTE> rgb = gradientRgb24(w, h);
        std::rotate(rgb.begin(), rgb.begin() + 3 * 5 * i, rgb.end());  // the picture moves
        std::vector<BYTE> i420(size_t(w) * h * 3 / 2);
        BYTE* y = i420.data();
        BYTE* u = y + w * h;
        BYTE* v = u + (w / 2) * (h / 2);
        ASSERT_EQ(libyuv::RGB24ToI420(rgb.data(), w * 3, y, w, u, w / 2, v, w / 2, w, -h), 0);
        frames.push_back(std::move(i420));
    }
    auto encodeAll = [&](CountingOwner* owner) {
        WMVideoEncoder encoder;
        EXPECT_EQ(encoder.open(wmv2Stream(w, h), input), S_OK);
        std::vector<uint8_t> stream;
        const PacketSink sink = [&](AVPacket* p) { stream.insert(stream.end(), p->data, p->data + p->size); };
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(encoder.encode(frames[size_t(i)].data(), long(frames[size_t(i)].size()), i * 400000LL, i == 0,
                                     sink, owner),
                      S_OK);
            if (owner) {
                EXPECT_EQ(owner->count, 1) << "frame " << i;  // the codec keeps no reference
            }
        }
        EXPECT_EQ(encoder.flush(sink), S_OK);
        return stream;
    };
    CountingOwner owner;
    const std::vector<uint8_t> copied = encodeAll(nullptr), handedOver = encodeAll(&owner);
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(handedOver, copied);
    EXPECT_GE(owner.peak, 2);  // the frame went to the codec with its owner
    EXPECT_EQ(owner.count, 1);
}

}  // namespace
