// Copies a frame from a V4L2 capture buffer into a media sample, in the layout the media type of
// its subtype has: packed YUV rows padded to 4 bytes, planar 4:2:0 planes without padding, RGB as
// a bottom-up BGR DIB (V4L2's top-down RGB3 is swapped and flipped, BGR3 flipped), compressed
// frames as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/HResult.h"

struct V4l2FrameFormat {
    uint32_t pixelFormat = 0;  // V4L2 fourcc
    int32_t width = 0, height = 0;
    uint32_t bytesPerLine = 0;  // of the first plane as VIDIOC_S_FMT returned it; 0 = packed
};

// `written` gets the bytes of the sample. VFW_E_BUFFER_UNDERFLOW when the frame is shorter than
// its format, VFW_E_BUFFER_OVERFLOW when `dst` is too small, VFW_E_INVALIDSUBTYPE for a pixel
// format this filter does not deliver.
HRESULT copyV4l2Frame(const V4l2FrameFormat& format, const uint8_t* src, size_t srcBytes, uint8_t* dst, size_t dstSize,
                      size_t* written);
