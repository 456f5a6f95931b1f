#include "NoRecordingClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <vector>

#include "WMEncoders.h"
#include "WriterFileSink.h"
#include "platform/media/MediaType.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 5;

// 5 x 7 glyphs of the letters the clip needs, one string per row ('#' = ink).
struct Glyph {
    char letter;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
};

// The picture as YUYV: dark grey with the text centred, light grey letters scaled by `scale`.
std::vector<BYTE> picture() {
    std::vector<BYTE> yuyv(size_t(kWidth) * kHeight * 2);
    for (size_t i = 0; i < yuyv.size(); i += 2) {
        yuyv[i] = 40;       // luma
        yuyv[i + 1] = 128;  // chroma: no colour
    }
    const char* text = "Brak nagrania";
    const int scale = 3, advance = 6 * scale;
    const int textWidth = int(std::strlen(text)) * advance - scale;
    const int x0 = (kWidth - textWidth) / 2, y0 = (kHeight - 7 * scale) / 2;
    for (int c = 0; text[c]; ++c) {
        const Glyph* g = nullptr;
        for (const Glyph& candidate : kGlyphs)
            if (candidate.letter == text[c]) g = &candidate;
        if (!g) continue;  // the space
        for (int row = 0; row < 7 * scale; ++row)
            for (int col = 0; col < 5 * scale; ++col)
                if (g->rows[row / scale][col / scale] == '#')
                    yuyv[(size_t(y0 + row) * kWidth + size_t(x0 + c * advance + col)) * 2] = 200;
    }
    return yuyv;
}

}  // namespace

HRESULT writeNoRecordingClip(const std::string& path, int seconds) {
    if (seconds < 1) return E_INVALIDARG;
    WMStreamData stream;
    stream.majortype = MEDIATYPE_Video;
    stream.number = 1;
    stream.bitrate = 64000;
    stream.maxKeyFrameSpacing = 10 * UNITS;
    VIDEOINFOHEADER out{};
    out.AvgTimePerFrame = UNITS / kFps;
    out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    out.bmiHeader.biCompression = makeFourCC('W', 'M', 'V', '2');
    stream.mediaType = CMediaType(MEDIATYPE_Video);
    stream.mediaType.SetSubtype(&WMMEDIASUBTYPE_WMV2);
    stream.mediaType.SetFormatType(&FORMAT_VideoInfo);
    stream.mediaType.SetFormat(&out, sizeof out);
    BITMAPINFOHEADER in{sizeof(BITMAPINFOHEADER),       kWidth, kHeight, 1, 16, makeFourCC('Y', 'U', 'Y', '2'),
                        uint32_t(kWidth * kHeight * 2), 0,      0,       0, 0};
    const CMediaType input = makeVideoType(MEDIASUBTYPE_YUY2, in, UNITS / kFps);

    WMVideoEncoder encoder;
    HRESULT h = encoder.open(stream, input);
    if (FAILED(h)) return h;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, encoder.context()) < 0) {
        avcodec_parameters_free(&par);
        return E_OUTOFMEMORY;
    }
    WM_WRITER_STREAM description{stream.number,         MEDIATYPE_Video, par, encoder.timeBaseNum(),
                                 encoder.timeBaseDen(), stream.bitrate,  5000};
    const char* title = "Brak nagrania";
    WM_WRITER_ATTRIBUTE attribute{"Title", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(title),
                                  DWORD(std::strlen(title))};
    WM_WRITER_HEADER header{1, &description, 1, &attribute, nullptr};

    ComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(sink.put());
    h = sink->OnHeader(&header);
    if (SUCCEEDED(h)) h = sink->Open(path.c_str());
    if (FAILED(h)) {
        avcodec_parameters_free(&par);
        return h;
    }
    const PacketSink deliver = [&](AVPacket* p) {
        WM_WRITER_PACKET unit{stream.number, p,
                              av_rescale_q(p->pts, encoder.context()->time_base, AVRational{1, 10000000}), UNITS / kFps,
                              (p->flags & AV_PKT_FLAG_KEY) != 0};
        sink->OnDataUnit(&unit);
    };
    const std::vector<BYTE> frame = picture();
    for (int i = 0; i < seconds * kFps && SUCCEEDED(h); ++i)
        h = encoder.encode(frame.data(), long(frame.size()), REFERENCE_TIME(i) * UNITS / kFps, false, deliver);
    if (SUCCEEDED(h)) h = encoder.flush(deliver);
    const HRESULT closed = ComPtr<IWMWriterFileSink>(sink).as<IWMWriterFileSink2>()->Close();
    avcodec_parameters_free(&par);
    return FAILED(h) ? h : FAILED(closed) ? closed : S_OK;
}
