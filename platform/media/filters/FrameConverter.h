// Colour conversion of whole uncompressed video frames over libswscale, and the frame layouts
// (row order, strides, plane sizes) of the video subtypes the media layer moves around.
//
// Row order follows the bitmap conventions of the media types: an RGB frame whose
// BITMAPINFOHEADER has a positive biHeight stores its bottom row first; YUV frames are always
// stored top row first whatever the sign of biHeight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/MediaType.h"
#include "platform/media/MediaTypes.h"

// Geometry of one uncompressed frame as it lies in a media sample.
struct FrameLayout {
    GUID subtype = GUID_NULL;
    int32_t width = 0;
    int32_t height = 0;     // rows, always positive
    bool bottomUp = false;  // first row in memory is the bottom row of the picture
};

// Subtypes the converter reads: YUYV/YUY2, UYVY, NV12, I420/IYUV, RGB24, RGB32, RGB565, RGB555.
bool isConvertibleInput(REFGUID subtype);
// Subtypes the converter writes: RGB32, RGB24, RGB565, RGB555.
bool isConvertibleOutput(REFGUID subtype);
bool isRgbSubtype(REFGUID subtype);

// Average bits per pixel of a subtype (12 for the 4:2:0 planar ones); 0 when unknown.
uint16_t subtypeBitCount(REFGUID subtype);
// biCompression of a subtype: BI_RGB for RGB, its FOURCC for YUV and compressed types.
uint32_t subtypeCompression(REFGUID subtype);

// Bytes of one frame in this layout (rows padded to 4 bytes for RGB and packed YUV);
// 0 for an unknown subtype or a size outside 1..16384.
uint32_t frameImageSize(const FrameLayout& layout);

// Reads the layout of a video media type with a VIDEOINFOHEADER (checked by validateVideoInfo).
// VFW_E_INVALIDSUBTYPE for a subtype the converter does not read.
HRESULT frameLayoutFromMediaType(const AM_MEDIA_TYPE& mt, FrameLayout* layout);

// Makes `mt` a video type of `subtype` (RGB types bottom-up, BI_RGB; MJPG variable-sized) with a
// VIDEOINFOHEADER whose biSizeImage is the frame size. E_INVALIDARG for an unknown subtype or a
// size outside 1..16384.
HRESULT makeVideoMediaType(REFGUID subtype, int32_t width, int32_t height, REFERENCE_TIME avgTimePerFrame,
                           CMediaType* mt);

struct SwsContext;

// Converts frames between layouts, keeping one scaler context per pair of layouts so that a
// stream pays the set-up once. Not thread-safe: one converter belongs to one streaming thread.
class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Converts one frame. VFW_E_INVALIDSUBTYPE for an unsupported input or output subtype,
    // VFW_E_INVALIDMEDIATYPE for absurd sizes, VFW_E_BUFFER_UNDERFLOW when `src` is shorter than
    // its layout needs, VFW_E_BUFFER_OVERFLOW when `dst` is too small, E_FAIL when libswscale refuses.
    HRESULT convert(const FrameLayout& in, const uint8_t* src, size_t srcSize, const FrameLayout& out, uint8_t* dst,
                    size_t dstSize);

    // Frees every cached context (e.g. when a connection breaks).
    void reset();
    size_t cachedContexts() const { return contexts_.size(); }

private:
    struct Context;
    SwsContext* contextFor(const FrameLayout& in, const FrameLayout& out);

    std::vector<std::unique_ptr<Context>> contexts_;  // most recently used last
    // Padded copies for frames whose width the scaler's vector code cannot handle in place.
    std::vector<uint8_t> stageIn_, stageOut_;
};
