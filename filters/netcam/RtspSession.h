// One connection to an RTSP camera through libavformat's RTSP client and libavcodec's decoders
// (H.264, H.265, motion JPEG). The stream is asked for over TCP first; a camera that refuses
// TCP transport is asked again over UDP. Pictures come out as the filter's pictures (Bitmap24.h),
// 24-bit or I420 as asked; the decoder's own 4:2:0 planes are copied as they are.
//
// Credentials travel in the URL ("rtsp://user:password@host:port/path"), as the RTSP client takes
// them for Basic and Digest logins; they never appear in a failure text.
//
// Every blocking step is bounded: open and read take a time-out, and interrupt() (from any
// thread) makes a blocked call return at once with Failure::Stopped (and later ones, until
// resume()). Little buffering: a picture
// is handed on as soon as it is decoded.
//
// Threads: open, read and close on one thread; interrupt from any.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap24.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class TRtspSession {
public:
    enum class Failure {
        None,
        Unreachable,  // no connection to the host and port
        Refused,      // the login was refused (401, 403)
        NotFound,     // no stream at that path (404)
        Unsupported,  // a picture format we do not decode
        Timeout,      // the camera did not answer in time
        Broken,       // the camera sent something that is not a stream
        Ended,        // the camera closed the stream
        Stopped,      // interrupt()
    };

    struct Picture {
        TBitmap24 bitmap;
        int64_t timeMs = 0;  // the stream's presentation time
    };

    TRtspSession();
    ~TRtspSession();
    TRtspSession(const TRtspSession&) = delete;
    TRtspSession& operator=(const TRtspSession&) = delete;

    // Connects, reads the stream's description and opens its decoder. False with failure() set.
    bool open(const std::string& url, int timeoutMs);
    // The next decoded picture in `layout` (24-bit when its size is odd), waiting at most
    // timeoutMs for it. False with failure() set.
    bool read(Picture* picture, int timeoutMs, TPictureLayout layout = TPictureLayout::Rgb24);
    void close();
    // Any thread: the call in progress and every later one fail with Failure::Stopped, until
    // resume() (on the session's thread, before it is used again).
    void interrupt();
    void resume();

    Failure failure() const { return failure_; }
    // The decoder's name ("h264", "hevc", "mjpeg"), or the unsupported codec's name.
    const std::string& codecName() const { return codecName_; }
    bool usesTcp() const { return tcp_; }

    // The Polish text for a failure, for the status band and the log; `codec` names an unsupported
    // format.
    static QString failureText(Failure failure, const std::string& codec = {});

private:
    bool openWith(const std::string& url, bool tcp, int timeoutMs);
    // The decoded frame into `bitmap`; false when it cannot be converted.
    bool toRgb24(TBitmap24& bitmap);
    bool toI420(TBitmap24& bitmap);
    Failure failureOf(int averror) const;
    void arm(int timeoutMs);
    static int interruptCallback(void* self);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;      // to 24-bit
    SwsContext* scalerI420_ = nullptr;  // to I420, for decoders with other pixel formats
    int stream_ = -1;
    bool tcp_ = true;
    Failure failure_ = Failure::None;
    std::string codecName_;
    std::atomic<int64_t> deadlineNs_{0};  // steady clock; 0: none
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> timedOut_{false};
};
