/*
 * Repacks one captured frame from the driver's row stride into the row layout of the media sample.
 * copyV4l2Frame picks the layout by pixel format, checks sizes and reports the bytes produced;
 * copyPlane does the row copies for the YUV formats, while RGB has its own loop because its rows
 * are reversed. Once the pointers are accepted, a failure leaves *written at 0, but dst may
 * already be partly overwritten.
 */
#include "V4l2FrameCopy.h"

#include <linux/videodev2.h>

#include <cstring>

#include "platform/media/MediaTypes.h"

namespace {

// Copies `rows` rows of `rowBytes` from a source with stride `srcStride`; false when the source
// is too short.
bool copyPlane(const uint8_t* src, size_t srcBytes, size_t srcOffset, size_t srcStride, uint8_t* dst, size_t dstStride,
               size_t rowBytes, size_t rows) {
    // Returning early keeps rows - 1 from wrapping around in the check below.
    if (rows == 0) return true;
    // The last row needs only its own bytes, not a full stride: 480 rows of 1280 bytes at stride
    // 1344 need 1344 * 479 + 1280 = 645056 bytes, not 645120.
    if (srcOffset + srcStride * (rows - 1) + rowBytes > srcBytes) return false;
    for (size_t r = 0; r < rows; ++r) std::memcpy(dst + r * dstStride, src + srcOffset + r * srcStride, rowBytes);
    return true;
}

}  // namespace

HRESULT copyV4l2Frame(const V4l2FrameFormat& f, const uint8_t* src, size_t srcBytes, uint8_t* dst, size_t dstSize,
                      size_t* written) {
    if (!src || !dst || !written) return E_POINTER;
    *written = 0;
    const size_t w = size_t(f.width), h = size_t(f.height);
    if (f.width <= 0 || f.height <= 0) return VFW_E_INVALIDMEDIATYPE;
    switch (f.pixelFormat) {
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            // A compressed frame has no length to check against the format, so only an empty one
            // counts as too short.
            if (srcBytes == 0) return VFW_E_BUFFER_UNDERFLOW;
            if (srcBytes > dstSize) return VFW_E_BUFFER_OVERFLOW;
            std::memcpy(dst, src, srcBytes);
            *written = srcBytes;
            return S_OK;
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY: {
            const size_t rowOut = dibRowBytes(f.width, 16);
            const size_t stride = f.bytesPerLine ? f.bytesPerLine : w * 2;
            if (rowOut * h > dstSize) return VFW_E_BUFFER_OVERFLOW;
            // Clears the padding that the row copies do not reach: at width 3 a row holds 6 bytes
            // of pixels in 8 bytes of output.
            if (rowOut != w * 2) std::memset(dst, 0, rowOut * h);
            if (!copyPlane(src, srcBytes, 0, stride, dst, rowOut, w * 2, h)) return VFW_E_BUFFER_UNDERFLOW;
            *written = rowOut * h;
            return S_OK;
        }
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420: {
            // Chroma dimensions round up for odd sizes. A 5x3 frame has 15 luma bytes and two
            // chroma planes of 3x2, 27 bytes in total.
            const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
            const size_t total = w * h + 2 * cw * ch;
            if (total > dstSize) return VFW_E_BUFFER_OVERFLOW;
            const size_t stride = f.bytesPerLine ? f.bytesPerLine : w;
            if (!copyPlane(src, srcBytes, 0, stride, dst, w, w, h)) return VFW_E_BUFFER_UNDERFLOW;
            bool ok;
            if (f.pixelFormat == V4L2_PIX_FMT_NV12) {
                // NV12 keeps both chroma components interleaved in one plane right after the luma
                // rows, with the luma stride.
                ok = copyPlane(src, srcBytes, stride * h, stride, dst + w * h, 2 * cw, 2 * cw, ch);
            } else {
                // In planar 4:2:0 the chroma rows have half the luma stride, and the second chroma
                // plane starts after ch such rows of the first.
                const size_t cstride = stride / 2;
                ok = copyPlane(src, srcBytes, stride * h, cstride, dst + w * h, cw, cw, ch) &&
                     copyPlane(src, srcBytes, stride * h + cstride * ch, cstride, dst + w * h + cw * ch, cw, cw, ch);
            }
            if (!ok) return VFW_E_BUFFER_UNDERFLOW;
            *written = total;
            return S_OK;
        }
        case V4L2_PIX_FMT_BGR24:
        case V4L2_PIX_FMT_RGB24: {
            const size_t rowOut = dibRowBytes(f.width, 24);
            const size_t stride = f.bytesPerLine ? f.bytesPerLine : w * 3;
            if (rowOut * h > dstSize) return VFW_E_BUFFER_OVERFLOW;
            // Tested for the whole frame up front, since the loop below reads the source without
            // further checks.
            if (stride * (h - 1) + w * 3 > srcBytes) return VFW_E_BUFFER_UNDERFLOW;
            const bool swap = f.pixelFormat == V4L2_PIX_FMT_RGB24;
            for (size_t y = 0; y < h; ++y) {
                const uint8_t* in = src + y * stride;
                // The top row of the source lands in the last row of the output: with 480 rows,
                // row 0 goes to row 479.
                uint8_t* out = dst + (h - 1 - y) * rowOut;
                if (!swap) {
                    std::memcpy(out, in, w * 3);
                } else {
                    for (size_t x = 0; x < w; ++x) {
                        out[3 * x] = in[3 * x + 2];
                        out[3 * x + 1] = in[3 * x + 1];
                        out[3 * x + 2] = in[3 * x];
                    }
                }
                // Zeroes the row padding; at width 5 that is one byte after 15 bytes of pixels.
                std::memset(out + w * 3, 0, rowOut - w * 3);
            }
            *written = rowOut * h;
            return S_OK;
        }
        default:
            return VFW_E_INVALIDSUBTYPE;
    }
}
