#include "RtspSession.h"

#include <libyuv/convert.h>

#include <chrono>

#include "FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool decodable(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG; }

}  // namespace

TRtspSession::TRtspSession() { routeFfmpegLog(); }

TRtspSession::~TRtspSession() { close(); }

int TRtspSession::interruptCallback(void* self) {
    auto* s = static_cast<TRtspSession*>(self);
    if (s->interrupted_) return 1;
    const int64_t deadline = s->deadlineNs_.load();
    if (deadline && nowNs() > deadline) {
        s->timedOut_ = true;
        return 1;
    }
    return 0;
}

void TRtspSession::arm(int timeoutMs) {
    timedOut_ = false;
    deadlineNs_ = nowNs() + int64_t(timeoutMs) * 1000000;
}

void TRtspSession::interrupt() { interrupted_ = true; }

void TRtspSession::resume() { interrupted_ = false; }

TRtspSession::Failure TRtspSession::failureOf(int e) const {
    if (interrupted_) return Failure::Stopped;
    if (timedOut_ || e == AVERROR(ETIMEDOUT)) return Failure::Timeout;
    if (e == AVERROR_HTTP_UNAUTHORIZED || e == AVERROR_HTTP_FORBIDDEN) return Failure::Refused;
    if (e == AVERROR_HTTP_NOT_FOUND) return Failure::NotFound;
    if (e == AVERROR(ECONNREFUSED) || e == AVERROR(EHOSTUNREACH) || e == AVERROR(ENETUNREACH))
        return Failure::Unreachable;
    if (e == AVERROR_EOF || e == AVERROR(ECONNRESET) || e == AVERROR(EPIPE)) return Failure::Ended;
    return Failure::Broken;
}

bool TRtspSession::openWith(const std::string& url, bool tcp, int timeoutMs) {
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->interrupt_callback = {&TRtspSession::interruptCallback, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", tcp ? "tcp" : "udp", 0);
    // Socket operations give up after the time-out too, and little is buffered or probed.
    av_dict_set_int(&options, "timeout", int64_t(timeoutMs) * 1000, 0);
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set_int(&options, "max_delay", 200000, 0);
    av_dict_set_int(&options, "analyzeduration", 1000000, 0);
    av_dict_set_int(&options, "probesize", 1 << 20, 0);
    arm(timeoutMs);
    int e = avformat_open_input(&format_, url.c_str(), av_find_input_format("rtsp"), &options);
    av_dict_free(&options);
    if (e < 0) {  // avformat_open_input freed the context
        format_ = nullptr;
        failure_ = failureOf(e);
        return false;
    }
    e = avformat_find_stream_info(format_, nullptr);
    if (e >= 0) e = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (e < 0) {
        failure_ = e == AVERROR_STREAM_NOT_FOUND ? Failure::Unsupported : failureOf(e);
        return false;
    }
    stream_ = e;
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    codecName_ = avcodec_get_name(par->codec_id);
    const AVCodec* codec = decodable(par->codec_id) ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec) {
        failure_ = Failure::Unsupported;
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_ || avcodec_parameters_to_context(decoder_, par) < 0) {
        failure_ = Failure::Broken;
        return false;
    }
    decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    decoder_->thread_count = 1;  // no frame threading: it would hold pictures back
    if (avcodec_open2(decoder_, codec, nullptr) < 0) {
        failure_ = Failure::Unsupported;
        return false;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    tcp_ = tcp;
    return frame_ && packet_;
}

bool TRtspSession::open(const std::string& url, int timeoutMs) {
    close();
    failure_ = Failure::None;
    if (openWith(url, true, timeoutMs)) return true;
    // A camera that cannot send over TCP may still over UDP; the other failures would repeat.
    if (failure_ != Failure::Broken && failure_ != Failure::Ended) return false;
    close();
    failure_ = Failure::None;
    return openWith(url, false, timeoutMs);
}

bool TRtspSession::toRgb24(TBitmap24& b) {
    const int w = frame_->width, h = frame_->height;
    scaler_ = sws_getCachedContext(scaler_, w, h, AVPixelFormat(frame_->format), w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    if (b.layout != TPictureLayout::Rgb24 || b.width != w || b.height != h) b.resize(w, h);
    // The bitmap's rows run bottom-up: the top row goes last, rows step backwards.
    uint8_t* rows[4] = {b.pixels.data() + (size_t(h) - 1) * b.stride(), nullptr, nullptr, nullptr};
    int strides[4] = {-int(b.stride()), 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, rows, strides);
    return true;
}

bool TRtspSession::toI420(TBitmap24& b) {
    const int w = frame_->width, h = frame_->height;
    if (b.layout != TPictureLayout::I420 || b.width != w || b.height != h) b.resizeI420(w, h);
    // Limited-range 4:2:0 (what H.264 and H.265 cameras send) is copied; anything else is
    // converted, full range included.
    if (frame_->format == AV_PIX_FMT_YUV420P && frame_->color_range != AVCOL_RANGE_JPEG) {
        libyuv::I420Copy(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1], frame_->data[2],
                         frame_->linesize[2], b.planeY(), w, b.planeU(), w / 2, b.planeV(), w / 2, w, h);
        return true;
    }
    scalerI420_ = sws_getCachedContext(scalerI420_, w, h, AVPixelFormat(frame_->format), w, h, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scalerI420_) return false;
    uint8_t* planes[4] = {b.planeY(), b.planeU(), b.planeV(), nullptr};
    int strides[4] = {w, w / 2, w / 2, 0};
    sws_scale(scalerI420_, frame_->data, frame_->linesize, 0, h, planes, strides);
    return true;
}

bool TRtspSession::read(Picture* picture, int timeoutMs, TPictureLayout layout) {
    if (!decoder_) {
        failure_ = Failure::Broken;
        return false;
    }
    arm(timeoutMs);
    for (;;) {
        int e = avcodec_receive_frame(decoder_, frame_);
        if (e == 0) {
            const int w = frame_->width, h = frame_->height;
            const bool i420 = layout == TPictureLayout::I420 && TBitmap24::i420Fits(w, h);
            if (w <= 0 || h <= 0 || !(i420 ? toI420(picture->bitmap) : toRgb24(picture->bitmap))) {
                av_frame_unref(frame_);
                failure_ = Failure::Unsupported;
                return false;
            }
            const AVRational base = format_->streams[stream_]->time_base;
            picture->timeMs = frame_->best_effort_timestamp == AV_NOPTS_VALUE
                                  ? 0
                                  : av_rescale_q(frame_->best_effort_timestamp, base, {1, 1000});
            av_frame_unref(frame_);
            return true;
        }
        if (e != AVERROR(EAGAIN)) {
            failure_ = failureOf(e);
            return false;
        }
        e = av_read_frame(format_, packet_);
        if (e < 0) {
            failure_ = failureOf(e);
            return false;
        }
        if (packet_->stream_index == stream_) e = avcodec_send_packet(decoder_, packet_);
        av_packet_unref(packet_);
        // A damaged packet is skipped; the decoder recovers at the next key frame.
        if (e < 0 && e != AVERROR_INVALIDDATA && e != AVERROR(EAGAIN)) {
            failure_ = failureOf(e);
            return false;
        }
    }
}

void TRtspSession::close() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    sws_freeContext(scalerI420_);
    scalerI420_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    if (format_) {
        // Closing sends TEARDOWN; it must not wait long on a camera that went away.
        arm(1000);
        avformat_close_input(&format_);
    }
    stream_ = -1;
}

QString TRtspSession::failureText(Failure failure, const std::string& codec) {
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::Unreachable:
            return QStringLiteral("Brak połączenia z kamerą.");
        case Failure::Refused:
            return QStringLiteral("Kamera odmówiła dostępu: sprawdź nazwę użytkownika i hasło.");
        case Failure::NotFound:
            return QStringLiteral("Kamera nie udostępnia strumienia pod podaną ścieżką.");
        case Failure::Unsupported:
            return QStringLiteral("Nieobsługiwany format obrazu kamery: %1.")
                .arg(QString::fromStdString(codec.empty() ? std::string("nieznany") : codec));
        case Failure::Timeout:
            return QStringLiteral("Kamera nie odpowiada.");
        case Failure::Broken:
            return QStringLiteral("Kamera przesłała nieprawidłowe dane.");
        case Failure::Ended:
            return QStringLiteral("Kamera zakończyła przesyłanie obrazu.");
        case Failure::Stopped:
            return QStringLiteral("Połączenie przerwane.");
    }
    return {};
}
