/*
 * Encodes painted YUY2 frames to WMV2 and passes the packets to an ASF file sink as stream 1. The
 * order is fixed: the encoder opens first because the stream header is built from its context, the
 * sink gets that header before Open, and the encoder is flushed before the sink closes.
 */
#include "VideoClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

#include "WMEncoders.h"
#include "WriterFileSink.h"
#include "platform/media/MediaType.h"

HRESULT writeVideoClip(const std::string& path, const VideoClipFormat& format, const VideoClipPainter& paint) {
    if (format.frames < 1 || format.width < 2 || format.height < 2 || format.framesPerSecond < 1) return E_INVALIDARG;
    // Frame length in 100-ns units, rounded down: 5 frames per second give 2000000, 30 give
    // 333333.
    const REFERENCE_TIME interval = UNITS / format.framesPerSecond;
    WMStreamData stream;
    stream.majortype = MEDIATYPE_Video;
    stream.number = 1;
    stream.bitrate = DWORD(format.bitrate);
    stream.maxKeyFrameSpacing = REFERENCE_TIME(format.keyFrameSpacingSeconds) * UNITS;
    VIDEOINFOHEADER out{};
    out.AvgTimePerFrame = interval;
    out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    out.bmiHeader.biCompression = makeFourCC('W', 'M', 'V', '2');
    stream.mediaType = CMediaType(MEDIATYPE_Video);
    stream.mediaType.SetSubtype(&WMMEDIASUBTYPE_WMV2);
    stream.mediaType.SetFormatType(&FORMAT_VideoInfo);
    stream.mediaType.SetFormat(&out, sizeof out);
    const uint32_t frameBytes = uint32_t(format.width * format.height * 2);
    BITMAPINFOHEADER in{sizeof(BITMAPINFOHEADER), format.width, format.height, 1, 16, makeFourCC('Y', 'U', 'Y', '2'),
                        frameBytes, 0, 0, 0, 0};
    const CMediaType input = makeVideoType(MEDIASUBTYPE_YUY2, in, interval);

    WMVideoEncoder encoder;
    HRESULT h = encoder.open(stream, input);
    if (FAILED(h)) return h;
    // Owned here and referenced by the header given to the sink, so it is freed on each way out,
    // and at the end only after Close.
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, encoder.context()) < 0) {
        avcodec_parameters_free(&par);
        return E_OUTOFMEMORY;
    }
    WM_WRITER_STREAM description{stream.number,         MEDIATYPE_Video, par, encoder.timeBaseNum(),
                                 encoder.timeBaseDen(), stream.bitrate,  5000};
    WM_WRITER_ATTRIBUTE attribute{"Title", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(format.title.data()),
                                  DWORD(format.title.size())};
    WM_WRITER_HEADER header{1, &description, format.title.empty() ? 0u : 1u, &attribute, nullptr};

    ComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(sink.put());
    h = sink->OnHeader(&header);
    if (SUCCEEDED(h)) h = sink->Open(path.c_str());
    if (FAILED(h)) {
        avcodec_parameters_free(&par);
        return h;
    }
    // Packet times arrive in the encoder's time base and are rescaled to the 100-ns units of the
    // file.
    const PacketSink deliver = [&](AVPacket* p) {
        WM_WRITER_PACKET unit{stream.number, p,
                              av_rescale_q(p->pts, encoder.context()->time_base, AVRational{1, 10000000}), interval,
                              (p->flags & AV_PKT_FLAG_KEY) != 0};
        sink->OnDataUnit(&unit);
    };
    std::vector<BYTE> frame(frameBytes);
    // One buffer serves all frames and is not cleared between them, so the painter must fill it
    // completely each time.
    for (int i = 0; i < format.frames && SUCCEEDED(h); ++i) {
        paint(i, frame.data(), frame.size());
        h = encoder.encode(frame.data(), long(frame.size()), REFERENCE_TIME(i) * interval, false, deliver);
    }
    // The encoder may still hold packets; they must reach the sink before it closes.
    if (SUCCEEDED(h)) h = encoder.flush(deliver);
    // Close runs even after an encoding error, but that earlier error is the one returned.
    const HRESULT closed = ComPtr<IWMWriterFileSink>(sink).as<IWMWriterFileSink2>()->Close();
    avcodec_parameters_free(&par);
    return FAILED(h) ? h : FAILED(closed) ? closed : S_OK;
}
