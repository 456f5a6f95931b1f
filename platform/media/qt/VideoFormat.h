// The picture format a video renderer shows, described by a VIDEOINFOHEADER: an uncompressed RGB
// bitmap (RGB32, RGB24, RGB565, RGB555), bottom-up (biHeight > 0) or top-down (biHeight < 0), or
// planar I420 (even width and height; the Y plane, then U, then V at half the width and height,
// contiguous, rows always top-down; BT.601 limited range, as libyuv's I420 functions take it).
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
    bool isI420() const { return subtype == MEDIASUBTYPE_I420; }
    // The first row in memory is the bottom row of the picture (RGB only).
    bool bottomUp() const { return !isI420() && header.biHeight > 0; }
    // Bytes per row: of the RGB bitmap, or of the Y plane of I420 (its chroma rows are half that).
    uint32_t stride() const {
        return isI420() ? uint32_t(header.biWidth) : dibRowBytes(header.biWidth, header.biBitCount);
    }
    uint32_t imageSize() const { return header.biSizeImage; }
};

// Reads the format of a media type the renderer takes: video, FORMAT_VideoInfo that passes
// validateVideoInfo, and either one of the four RGB subtypes with its bit count, BI_RGB (or
// BI_BITFIELDS with the standard masks of the subtype), or I420 with 12 bits, its FOURCC as the
// compression, an even size and no biSizeImage below w*h*3/2. VFW_E_TYPE_NOT_ACCEPTED /
// VFW_E_INVALIDMEDIATYPE otherwise; `format` may be null for a check only.
HRESULT videoFormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat* format);

// Size of the packed DIB that carries one frame: BITMAPINFOHEADER, the three colour masks
// for 16-bit 5-6-5 pictures (BI_BITFIELDS, so that bitmap readers do not take them for 5-5-5),
// then the pixels in the format's row order. An I420 frame is carried as a 24-bit BI_RGB
// bottom-up DIB (converted by libyuv), which every bitmap reader takes.
uint32_t packedDibSize(const VideoFormat& format);
// Writes that DIB; `out` holds at least packedDibSize bytes, `pixels` imageSize bytes.
void writePackedDib(const VideoFormat& format, const uint8_t* pixels, uint8_t* out);
