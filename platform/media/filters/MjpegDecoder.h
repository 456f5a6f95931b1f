// The MJPEG Decompressor (CLSID_MjpegDec): decodes the JPEG frames of an MJPG video stream into
// bottom-up RGB24 or RGB32 bitmaps of the same size.
//
// A frame that does not decode (corrupt, truncated, another size than negotiated) is dropped:
// nothing is delivered for it, the stream goes on, and DroppedFrames counts it.
#pragma once

#include <atomic>

#include "platform/media/TransformFilter.h"
#include "JpegFrameDecoder.h"

class CMjpegDecoder : public CTransformFilter {
public:
    explicit CMjpegDecoder(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

    // Frames dropped because they did not decode, since the filter was made. Any thread.
    long DroppedFrames() const { return dropped_.load(); }

private:
    // Geometry of the output connection: written while connecting (filter stopped), read by the
    // streaming thread.
    int width_ = 0;
    int height_ = 0;
    bool bottomUp_ = true;
    JpegFrameDecoder::Output output_ = JpegFrameDecoder::Output::Bgr24;

    JpegFrameDecoder decoder_;  // streaming thread only (under receiveLock_)
    std::atomic<long> dropped_{0};
};
