// The Color Space Converter (CLSID_Colour): turns YUV or RGB video into bottom-up RGB of the same
// size, so that filters that only read RGB bitmaps (the motion detector, the video renderer)
// can sit behind any camera. Intelligent connect inserts it (merit MERIT_UNLIKELY).
//
// Input: YUYV/YUY2, UYVY, NV12, I420/IYUV, RGB24, RGB32, RGB565, RGB555 with a VIDEOINFOHEADER.
// Output types offered, in order: RGB32, RGB24, RGB565, RGB555, all BI_RGB and bottom-up.
#pragma once

#include "platform/media/TransformFilter.h"
#include "ColourConverterPacked422.h"
#include "FrameConverter.h"

class CColourConverter : public CTransformFilter {
public:
    explicit CColourConverter(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT StopStreaming() override;

private:
    // Layouts of the connection types: written while connecting (filter stopped), read by the
    // streaming thread; an input sample that carries a new type updates inLayout_ on that thread.
    FrameLayout inLayout_;
    FrameLayout outLayout_;
    FrameConverter converter_;  // streaming thread only (under receiveLock_)
    Packed422ToRgb packed422_;  // streaming thread only (under receiveLock_): the usual camera case, faster
};
