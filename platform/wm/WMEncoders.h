// The writer's encoders: one per profile stream, fed with uncompressed input (video frames of
// the input pin's type, PCM audio) and producing libavcodec packets.
//
// Video: converted and scaled to the profile's size (0 x 0 = the input size; libyuv converts
// or, for I420, copies a same-size frame, libswscale does the rest),
// thinned to the profile's frame rate (frames due in a slot that already has one are dropped),
// encoded with the profile's codec when FFmpeg has an encoder for it, else WMV 8 (wmv2), at the
// profile's bit rate and key-frame distance. Audio: resampled with libswresample to the profile's
// rate and channels, cut into the codec's frame size, encoded with the profile's codec or WMA 2
// (wmav2); a bit rate below the codec's minimum is raised to the lowest it accepts.
//
// Each encoder is used by one streaming thread at a time (its pin's); not thread-safe.
#pragma once

#include <functional>
#include <memory>

#include "WMProfileData.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct AVAudioFifo;

// Receives each encoded packet (pts/dts in the encoder's time base); the packet stays the caller's.
using PacketSink = std::function<void(AVPacket* packet)>;

class WMStreamEncoder {
public:
    virtual ~WMStreamEncoder();
    const AVCodecContext* context() const { return ctx_; }
    // The time base of the packets' timestamps, as a fraction.
    int timeBaseNum() const;
    int timeBaseDen() const;
    // Drains the encoder at the end of writing.
    virtual HRESULT flush(const PacketSink& sink);

protected:
    HRESULT drain(const PacketSink& sink);
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
};

class WMVideoEncoder : public WMStreamEncoder {
public:
    ~WMVideoEncoder() override;
    // `input` is the connection type of the video pin (VIDEOINFOHEADER, uncompressed).
    HRESULT open(const WMStreamData& stream, const CMediaType& input);
    // One input frame at stream time `time` (100 ns). S_FALSE when dropped for the frame rate.
    // `owner`, when given, keeps `data` alive and unchanged for as long as it is referenced: a
    // same-size I420 frame is then handed to the codec as it is (the codec copies it into its
    // own picture or keeps a reference to `owner`) instead of being copied here first.
    HRESULT encode(const BYTE* data, long length, REFERENCE_TIME time, bool forceKeyFrame, const PacketSink& sink,
                   IUnknown* owner = nullptr);

    int width() const;
    int height() const;
    int framesPerSecond() const { return fps_; }

private:
    // `frame` as picture number `index` into the codec, and the packets out.
    HRESULT send(AVFrame* frame, int64_t index, bool forceKeyFrame, const PacketSink& sink);

    SwsContext* sws_ = nullptr;
    AVFrame* frame_ = nullptr;  // the converted or copied picture; its buffer is made on first use
    AVFrame* view_ = nullptr;   // an owner's I420 frame, handed over without a copy
    int inWidth_ = 0, inHeight_ = 0;
    bool bottomUp_ = false;
    // Same-size RGB32, RGB24, YUY2 or UYVY to planar 4:2:0: converted by libyuv, whose vector
    // code is many times faster than the scaler's generic path for these pairs; same-size I420
    // (or IYUV) is copied plane by plane. Odd input sizes, cut to even, go through the scaler.
    bool libyuvPath_ = false;
    int inPixFmt_ = -1;
    int fps_ = 25;
    int64_t lastIndex_ = INT64_MIN;
};

class WMAudioEncoder : public WMStreamEncoder {
public:
    ~WMAudioEncoder() override;
    // `input` is the connection type of the audio pin (PCM WAVEFORMATEX, 8 or 16 bits).
    HRESULT open(const WMStreamData& stream, const CMediaType& input);
    // PCM bytes starting at stream time `time`; the first call fixes the start, later buffers
    // follow on without gaps.
    HRESULT encode(const BYTE* data, long length, REFERENCE_TIME time, const PacketSink& sink);
    HRESULT flush(const PacketSink& sink) override;

private:
    HRESULT sendFrames(const PacketSink& sink, bool all);

    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    int inChannels_ = 1, inRate_ = 44100, inBytesPerSample_ = 2;
    bool started_ = false;
    int64_t nextPts_ = 0;  // in samples of the output rate
};

// Uncompressed video subtypes the writer's video input takes.
bool isWriterVideoSubtype(const GUID& subtype);

// Maps a libav error to an HRESULT (ENOENT -> path not found, EACCES -> access denied, ...).
HRESULT hresultFromAv(int error);
