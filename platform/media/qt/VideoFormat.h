// The picture format a video renderer shows: an uncompressed RGB bitmap (RGB32, RGB24, RGB565,
// RGB555) described by a VIDEOINFOHEADER, bottom-up (biHeight > 0) or top-down (biHeight < 0).
// No Qt here: the frame store and the DIB grab use it off the GUI thread.
#pragma once

#include <cstdint>

#include "platform/media/MediaType.h"

struct VideoFormat {
    GUID subtype = GUID_NULL;
    BITMAPINFOHEADER header{};           // as connected; biSizeImage is always the image size
    REFERENCE_TIME avgTimePerFrame = 0;  // 100-ns units; 0 when the source does not say

    int32_t width() const { return header.biWidth; }
    int32_t height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    // The first row in memory is the bottom row of the picture.
    bool bottomUp() const { return header.biHeight > 0; }
    uint32_t stride() const { return dibRowBytes(header.biWidth, header.biBitCount); }
    uint32_t imageSize() const { return header.biSizeImage; }
};

// Reads the format of a media type the renderer takes: video, FORMAT_VideoInfo that passes
// validateVideoInfo, one of the four RGB subtypes with its bit count, BI_RGB (or BI_BITFIELDS
// with the standard masks of the subtype). VFW_E_TYPE_NOT_ACCEPTED / VFW_E_INVALIDMEDIATYPE
// otherwise; `format` may be null for a check only.
HRESULT videoFormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat* format);

// Size of the packed DIB that carries one frame: BITMAPINFOHEADER, the three colour masks
// for 16-bit 5-6-5 pictures (BI_BITFIELDS, so that bitmap readers do not take them for 5-5-5),
// then the pixels in the format's row order.
uint32_t packedDibSize(const VideoFormat& format);
// Writes that DIB; `out` holds at least packedDibSize bytes, `pixels` imageSize bytes.
void writePackedDib(const VideoFormat& format, const uint8_t* pixels, uint8_t* out);
