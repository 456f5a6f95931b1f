/*
 * Feeds raw pictures and PCM through libavcodec and hands the finished packets to a sink on the
 * calling thread. An open call checks both media types, picks a codec and sets up the converters;
 * encode then converts into the codec's format, numbers the frame in the codec's time base, sends
 * it and drains what is ready. Both encoders share the context and packet held by the base class.
 * The order is open, encode as often as needed, then flush, after which the codec takes no more
 * frames.
 */
#include "WMEncoders.h"

#include <libyuv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

HRESULT hresultFromAv(int error) {
    switch (error) {
        case AVERROR(ENOENT):
        case AVERROR(ENOTDIR):
            return HRESULT_PATH_NOT_FOUND;
        case AVERROR(EACCES):
        case AVERROR(EPERM):
        case AVERROR(EROFS):
            return E_ACCESSDENIED;
        case AVERROR(ENOMEM):
            return E_OUTOFMEMORY;
        case AVERROR(EINVAL):
            return E_INVALIDARG;
        case AVERROR(ENOSPC):
            return hr(0x80070070);
        default:
            return E_FAIL;
    }
}

namespace {

// Falls back to the WMV 8 or WMA 2 encoder both when the tag is unknown and when FFmpeg knows the
// codec but has no encoder for it. Null is left for the case that the fallback is absent too.
const AVCodec* encoderFor(bool video, uint32_t tag) {
    // av_codec_get_id walks this list up to the null entry.
    const AVCodecTag* const tables[] = {video ? avformat_get_riff_video_tags() : avformat_get_riff_audio_tags(),
                                        nullptr};
    AVCodecID id = av_codec_get_id(tables, tag);
    const AVCodec* c = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
    if (!c) c = avcodec_find_encoder(video ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_WMAV2);
    return c;
}

AVPixelFormat pixelFormatOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YUYV) return AV_PIX_FMT_YUYV422;
    if (subtype == MEDIASUBTYPE_UYVY) return AV_PIX_FMT_UYVY422;
    if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return AV_PIX_FMT_YUV420P;
    if (subtype == MEDIASUBTYPE_NV12) return AV_PIX_FMT_NV12;
    // DirectShow's RGB formats store blue first in memory, hence FFmpeg's BGR names for 24 and 32
    // bits.
    if (subtype == MEDIASUBTYPE_RGB24) return AV_PIX_FMT_BGR24;
    if (subtype == MEDIASUBTYPE_RGB32) return AV_PIX_FMT_BGR0;
    if (subtype == MEDIASUBTYPE_RGB565) return AV_PIX_FMT_RGB565LE;
    if (subtype == MEDIASUBTYPE_RGB555) return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_NONE;
}

}  // namespace

bool isWriterVideoSubtype(const GUID& subtype) { return pixelFormatOf(subtype) != AV_PIX_FMT_NONE; }

// --- WMStreamEncoder ------------------------------------------------------------------------------

WMStreamEncoder::~WMStreamEncoder() {
    // Both calls accept null, so an encoder that was never opened, or whose open failed half way,
    // is destroyed the same way.
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
}

int WMStreamEncoder::timeBaseNum() const { return ctx_ ? ctx_->time_base.num : 1; }
int WMStreamEncoder::timeBaseDen() const { return ctx_ ? ctx_->time_base.den : 1; }

// Takes packets until the codec wants more input (EAGAIN) or has been flushed empty (EOF); both
// are success. The packet is unreferenced after each sink call, so a sink that keeps the data
// needs its own reference.
HRESULT WMStreamEncoder::drain(const PacketSink& sink) {
    for (;;) {
        int r = avcodec_receive_packet(ctx_, packet_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
        if (r < 0) return E_FAIL;
        sink(packet_);
        av_packet_unref(packet_);
    }
}

HRESULT WMStreamEncoder::flush(const PacketSink& sink) {
    if (!ctx_) return S_FALSE;
    // A null frame switches the codec to draining. On a repeated flush it answers EOF, which is
    // accepted.
    int r = avcodec_send_frame(ctx_, nullptr);
    if (r < 0 && r != AVERROR_EOF) return E_FAIL;
    return drain(sink);
}

// --- WMVideoEncoder -------------------------------------------------------------------------------

WMVideoEncoder::~WMVideoEncoder() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_frame_free(&view_);
}

int WMVideoEncoder::width() const { return ctx_ ? ctx_->width : 0; }
int WMVideoEncoder::height() const { return ctx_ ? ctx_->height : 0; }

// Expects a fresh object, since the pointers are assigned without freeing earlier ones. Until the
// context exists, encode answers E_UNEXPECTED.
HRESULT WMVideoEncoder::open(const WMStreamData& stream, const CMediaType& input) {
    const VIDEOINFOHEADER* in = input.videoInfo();
    const VIDEOINFOHEADER* out = stream.mediaType.videoInfo();
    if (!in || !out) return VFW_E_INVALIDMEDIATYPE;
    inPixFmt_ = pixelFormatOf(input.subtype);
    if (inPixFmt_ == AV_PIX_FMT_NONE) return VFW_E_INVALIDMEDIATYPE;
    inWidth_ = in->bmiHeader.biWidth;
    inHeight_ = std::abs(in->bmiHeader.biHeight);
    // RGB with a positive height is stored bottom-up; YUV is always top-down.
    bottomUp_ = (inPixFmt_ == AV_PIX_FMT_BGR24 || inPixFmt_ == AV_PIX_FMT_BGR0 || inPixFmt_ == AV_PIX_FMT_RGB565LE ||
                 inPixFmt_ == AV_PIX_FMT_RGB555LE) &&
                in->bmiHeader.biHeight > 0;
    int w = out->bmiHeader.biWidth, h = std::abs(out->bmiHeader.biHeight);
    if (w == 0 || h == 0) w = inWidth_, h = inHeight_;
    // A 321 x 241 input becomes 320 x 240; a side of 1 becomes 0 and is rejected below.
    w &= ~1;  // the codecs work on 4:2:0 pictures
    h &= ~1;
    if (w <= 0 || h <= 0) return VFW_E_INVALIDMEDIATYPE;

    const REFERENCE_TIME interval = out->AvgTimePerFrame > 0  ? out->AvgTimePerFrame
                                    : in->AvgTimePerFrame > 0 ? in->AvgTimePerFrame
                                                              : 400000;
    // The rate is a whole number because it becomes the time base: an interval of 333667 gives
    // 29.97, rounded to 30. The default of 400000 gives 25.
    fps_ = std::max(1, int(std::lround(1e7 / double(interval))));

    const AVCodec* codec = encoderFor(true, out->bmiHeader.biCompression);
    if (!codec) return NS_E_CODEC_NOT_AVAILABLE;
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    view_ = av_frame_alloc();
    if (!ctx_ || !packet_ || !frame_ || !view_) return E_OUTOFMEMORY;
    ctx_->width = w;
    ctx_->height = h;
    ctx_->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    // One tick per picture, so the slot number computed in encode serves directly as the pts.
    ctx_->time_base = AVRational{1, fps_};
    ctx_->framerate = AVRational{fps_, 1};
    ctx_->bit_rate = stream.bitrate ? stream.bitrate : out->dwBitRate ? out->dwBitRate : 500000;
    // Spacing is in 100-ns units and the codec counts frames: 30000000 (3 s) at 25 fps gives 75.
    // Without a spacing, a key frame comes at least every ten seconds' worth of frames.
    ctx_->gop_size =
        stream.maxKeyFrameSpacing > 0 ? std::max(1, int(stream.maxKeyFrameSpacing * fps_ / 10000000)) : fps_ * 10;
    // Without B-frames, packets leave in picture order.
    ctx_->max_b_frames = 0;
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // ASF carries the codec data in the stream header
    if (avcodec_open2(ctx_, codec, nullptr) < 0) return NS_E_CODEC_NOT_AVAILABLE;

    // Only the description is set here; encode allocates the buffer when a frame first has to be
    // converted or copied.
    frame_->format = ctx_->pix_fmt;
    frame_->width = w;
    frame_->height = h;
    libyuvPath_ = w == inWidth_ && h == inHeight_ && ctx_->pix_fmt == AV_PIX_FMT_YUV420P &&
                  (inPixFmt_ == AV_PIX_FMT_BGR0 || inPixFmt_ == AV_PIX_FMT_BGR24 || inPixFmt_ == AV_PIX_FMT_YUYV422 ||
                   inPixFmt_ == AV_PIX_FMT_UYVY422 || inPixFmt_ == AV_PIX_FMT_YUV420P);
    if (libyuvPath_) return S_OK;
    sws_ = sws_getContext(inWidth_, inHeight_, AVPixelFormat(inPixFmt_), w, h, ctx_->pix_fmt, SWS_BILINEAR, nullptr,
                          nullptr, nullptr);
    return sws_ ? S_OK : E_FAIL;
}

HRESULT WMVideoEncoder::encode(const BYTE* data, long length, REFERENCE_TIME time, bool forceKeyFrame,
                               const PacketSink& sink, IUnknown* owner) {
    if (!ctx_) return E_UNEXPECTED;
    // Rounds the time to the nearest slot. At 25 fps, frames at 0, 200000 and 400000 give 0, 1
    // (from 0.5) and 1, so the third is dropped, as is a frame whose time runs backwards. A
    // key-frame request on a dropped frame has no effect; the caller sees S_FALSE and would have
    // to ask again.
    const int64_t index = int64_t(std::llround(double(time) * fps_ / 1e7));
    if (index <= lastIndex_) return S_FALSE;

    const uint8_t* planes[4] = {};
    int strides[4] = {};
    // Only computes plane pointers and strides for unpadded rows; no pixel is read before the
    // length check below.
    if (av_image_fill_arrays(const_cast<uint8_t**>(planes), strides, data, AVPixelFormat(inPixFmt_), inWidth_,
                             inHeight_, 1) < 0)
        return E_INVALIDARG;
    // Rows of DIBs are padded to 4 bytes.
    if (inPixFmt_ == AV_PIX_FMT_BGR24 || inPixFmt_ == AV_PIX_FMT_YUYV422 || inPixFmt_ == AV_PIX_FMT_UYVY422 ||
        inPixFmt_ == AV_PIX_FMT_RGB565LE || inPixFmt_ == AV_PIX_FMT_RGB555LE)
        strides[0] = (strides[0] + 3) & ~3;
    // One frame: the padded rows of packed layouts; the planes of 4:2:0 one after another, with
    // chroma at half the width and height (w*h*3/2 bytes for I420, whose size is even).
    const bool planar = inPixFmt_ == AV_PIX_FMT_YUV420P || inPixFmt_ == AV_PIX_FMT_NV12;
    // A 101-pixel RGB24 row is 303 bytes, padded to 304, so 10 rows need 3040 bytes. I420 at 320 x
    // 240 needs 115200.
    const int64_t need = planar ? av_image_get_buffer_size(AVPixelFormat(inPixFmt_), inWidth_, inHeight_, 1)
                                : int64_t(strides[0]) * inHeight_;
    if (need <= 0 || length < need) return E_INVALIDARG;
    // Starts at the last stored row, which is the top of the picture, and steps backwards. With
    // 240 rows of 960 bytes the offset is 229440 and the stride -960.
    if (bottomUp_) {
        planes[0] += int64_t(strides[0]) * (inHeight_ - 1);
        strides[0] = -strides[0];
    }
    if (owner && libyuvPath_ && inPixFmt_ == AV_PIX_FMT_YUV420P) {
        // The codec's own layout at the codec's size: the owner's planes are the picture. The
        // buffer holds a reference to the owner until the codec lets go of it.
        owner->AddRef();
        // The read-only flag keeps FFmpeg from treating the owner's memory as writable. The
        // callback releases the owner when the last reference to the buffer goes, which may be
        // after this call returns.
        view_->buf[0] = av_buffer_create(
            const_cast<uint8_t*>(data), int(need),
            [](void* opaque, uint8_t*) { static_cast<IUnknown*>(opaque)->Release(); }, owner, AV_BUFFER_FLAG_READONLY);
        // On failure the callback is not run, so the reference taken above is given back here.
        if (!view_->buf[0]) {
            owner->Release();
            return E_OUTOFMEMORY;
        }
        for (int i = 0; i < 3; ++i) {
            view_->data[i] = const_cast<uint8_t*>(planes[i]);
            view_->linesize[i] = strides[i];
        }
        // Set for every frame, because av_frame_unref below resets these fields.
        view_->format = ctx_->pix_fmt;
        view_->width = inWidth_;
        view_->height = inHeight_;
        const HRESULT hr = send(view_, index, forceKeyFrame, sink);
        // Drops this side's reference whether or not sending worked; one held by the codec stays
        // valid.
        av_frame_unref(view_);
        return hr;
    }
    if (!frame_->buf[0] && av_frame_get_buffer(frame_, 0) < 0) return E_OUTOFMEMORY;
    // The codec may still refer to the previous picture. In that case this gives the frame a new
    // buffer instead of letting the conversion overwrite the old one.
    if (av_frame_make_writable(frame_) < 0) return E_OUTOFMEMORY;
    if (libyuvPath_) {
        // libyuv walks rows by the stride it is given, so a negative one reads a bottom-up bitmap.
        uint8_t* const* d = frame_->data;
        const int* ds = frame_->linesize;
        int r = -1;
        switch (inPixFmt_) {
            // libyuv names formats by little-endian word, so its ARGB is B, G, R, A in memory and
            // matches BGR0.
            case AV_PIX_FMT_BGR0:
                r = libyuv::ARGBToI420(planes[0], strides[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], inWidth_,
                                       inHeight_);
                break;
            case AV_PIX_FMT_BGR24:
                r = libyuv::RGB24ToI420(planes[0], strides[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], inWidth_,
                                        inHeight_);
                break;
            case AV_PIX_FMT_YUYV422:
                r = libyuv::YUY2ToI420(planes[0], strides[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], inWidth_,
                                       inHeight_);
                break;
            case AV_PIX_FMT_UYVY422:
                r = libyuv::UYVYToI420(planes[0], strides[0], d[0], ds[0], d[1], ds[1], d[2], ds[2], inWidth_,
                                       inHeight_);
                break;
            case AV_PIX_FMT_YUV420P:  // the codec's own layout: the planes are copied as they are
                r = libyuv::I420Copy(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], d[0], ds[0],
                                     d[1], ds[1], d[2], ds[2], inWidth_, inHeight_);
                break;
            default:
                break;
        }
        if (r != 0) return E_FAIL;
    } else {
        sws_scale(sws_, planes, strides, 0, inHeight_, frame_->data, frame_->linesize);
    }
    return send(frame_, index, forceKeyFrame, sink);
}

HRESULT WMVideoEncoder::send(AVFrame* frame, int64_t index, bool forceKeyFrame, const PacketSink& sink) {
    frame->pts = index;
    // Written for every frame: the converted frame is reused, and a type left over from a forced
    // key frame would force the next one as well.
    frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Recorded before sending, so the slot stays used even if the codec refuses the frame.
    lastIndex_ = index;
    if (avcodec_send_frame(ctx_, frame) < 0) return E_FAIL;
    return drain(sink);
}

// --- WMAudioEncoder -------------------------------------------------------------------------------

WMAudioEncoder::~WMAudioEncoder() {
    swr_free(&swr_);
    if (fifo_) av_audio_fifo_free(fifo_);
    av_frame_free(&frame_);
}

HRESULT WMAudioEncoder::open(const WMStreamData& stream, const CMediaType& input) {
    const WAVEFORMATEX* in = input.waveFormat();
    const WAVEFORMATEX* out = stream.mediaType.waveFormat();
    if (!in || !out) return VFW_E_INVALIDMEDIATYPE;
    if (in->wFormatTag != WAVE_FORMAT_PCM || (in->wBitsPerSample != 8 && in->wBitsPerSample != 16))
        return VFW_E_INVALIDMEDIATYPE;
    inChannels_ = in->nChannels;
    inRate_ = int(in->nSamplesPerSec);
    inBytesPerSample_ = in->wBitsPerSample / 8;

    const AVCodec* codec = encoderFor(false, out->wFormatTag);
    if (!codec) return NS_E_CODEC_NOT_AVAILABLE;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return E_OUTOFMEMORY;
    // More than two channels are mixed down by the resampler: a profile with 6 gets 2.
    const int channels = std::clamp<int>(out->nChannels, 1, 2);
    // The format counts bytes per second: 16000 becomes 128000 bits.
    int64_t bitrate = stream.bitrate ? stream.bitrate : int64_t(out->nAvgBytesPerSec) * 8;
    // Raise a bit rate the codec refuses as too low, in steps, up to four times the profile's.
    const int64_t ceiling = std::max<int64_t>(bitrate * 4, 192000);
    // Starting from 20000 this tries 20000, 28000, 36000 and so on. The floor of 192000 on the
    // ceiling leaves low rates room to climb. Any failure to open counts as a refusal, and each
    // try gets a new context because one that failed to open is not reused.
    for (;; bitrate += 8000) {
        if (bitrate > ceiling) return NS_E_CODEC_NOT_AVAILABLE;
        avcodec_free_context(&ctx_);
        ctx_ = avcodec_alloc_context3(codec);
        if (!ctx_) return E_OUTOFMEMORY;
        ctx_->sample_rate = int(out->nSamplesPerSec);
        av_channel_layout_default(&ctx_->ch_layout, channels);
        ctx_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        ctx_->bit_rate = bitrate;
        ctx_->time_base = AVRational{1, ctx_->sample_rate};
        ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ctx_, codec, nullptr) >= 0) break;
    }

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, inChannels_);
    // One resampler changes sample format, rate and channel count together. PCM of 8 bits is
    // unsigned, of 16 bits signed.
    if (swr_alloc_set_opts2(&swr_, &ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, &inLayout,
                            inBytesPerSample_ == 1 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, inRate_, 0, nullptr) < 0 ||
        swr_init(swr_) < 0)
        return E_FAIL;
    // One second is only the initial capacity; the FIFO grows when a write needs more.
    fifo_ = av_audio_fifo_alloc(ctx_->sample_fmt, ctx_->ch_layout.nb_channels, ctx_->sample_rate);
    if (!fifo_) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT WMAudioEncoder::encode(const BYTE* data, long length, REFERENCE_TIME time, const PacketSink& sink) {
    if (!ctx_) return E_UNEXPECTED;
    // Samples per channel: 4096 bytes of 16-bit stereo are 1024. Bytes short of a whole sample
    // group at the end are ignored.
    const int inSamples = int(length / (inChannels_ * inBytesPerSample_));
    if (inSamples <= 0) return S_FALSE;
    if (!started_) {
        started_ = true;
        // Converts 100-ns units to output samples: 5000000 at 44100 Hz starts at 22050. A negative
        // start counts as 0.
        nextPts_ = av_rescale(std::max<REFERENCE_TIME>(time, 0), ctx_->sample_rate, 10000000);
    }
    // An upper bound that includes samples the resampler still holds from earlier calls;
    // swr_convert returns the real count, which may be 0.
    const int outMax = swr_get_out_samples(swr_, inSamples);
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, ctx_->ch_layout.nb_channels, outMax, ctx_->sample_fmt,
                                           0) < 0)
        return E_OUTOFMEMORY;
    const uint8_t* inPlanes[1] = {data};
    const int got = swr_convert(swr_, converted, outMax, inPlanes, inSamples);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
    // The first pointer owns the sample block of all planes, the second the pointer array. Both
    // are freed before the error check so that a failed conversion does not leak them.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (got < 0) return E_FAIL;
    return sendFrames(sink, false);
}

// Cuts the FIFO into codec frames. With 5000 samples and a frame size of 2048, two frames go out
// and 904 samples wait for the next buffer; with `all` set they go out too, followed by 1144
// samples of silence.
HRESULT WMAudioEncoder::sendFrames(const PacketSink& sink, bool all) {
    // A frame size of 0 means the codec sets no fixed one.
    const int frameSize = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
        // Releases the previous buffers, which the codec may still reference, and clears the
        // fields, so each round describes and allocates the frame again.
        av_frame_unref(frame_);
        frame_->nb_samples = frameSize;
        frame_->format = ctx_->sample_fmt;
        frame_->sample_rate = ctx_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
        if (av_frame_get_buffer(frame_, 0) < 0) return E_OUTOFMEMORY;
        // The last frame is padded with silence: the codec takes whole frames only.
        av_samples_set_silence(frame_->data, 0, frameSize, ctx_->ch_layout.nb_channels, ctx_->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), frameSize);
        frame_->pts = nextPts_;
        // Timestamps advance by samples sent, not by input times, so they stay continuous.
        nextPts_ += frameSize;
        if (avcodec_send_frame(ctx_, frame_) < 0) return E_FAIL;
        HRESULT h = drain(sink);
        if (FAILED(h)) return h;
    }
    return S_OK;
}

HRESULT WMAudioEncoder::flush(const PacketSink& sink) {
    if (!ctx_) return S_FALSE;
    // The rest of the FIFO has to go in first: once the base class sends the null frame, the codec
    // refuses further input.
    HRESULT h = sendFrames(sink, true);
    if (FAILED(h)) return h;
    return WMStreamEncoder::flush(sink);
}
