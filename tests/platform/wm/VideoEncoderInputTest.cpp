// The video encoder's input conversion: every camera format reaches the codec upright and in its
// colours, whichever conversion path it takes (bottom-up and top-down RGB, packed 4:2:2).
#include <gtest/gtest.h>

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
                                           InputCase{"UYVY", MEDIASUBTYPE_UYVY, false}));

}  // namespace
