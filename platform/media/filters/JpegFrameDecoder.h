// Decodes single JPEG frames (the frames of an MJPEG stream) straight into DIB rows with the
// TurboJPEG API. Broken input never crashes: it yields a failure code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/HResult.h"

class JpegFrameDecoder {
public:
    enum class Output {
        Bgr24,  // RGB24 DIB: B, G, R per pixel
        Bgrx32  // RGB32 DIB: B, G, R, 0xFF per pixel
    };

    // Frames beyond this side or area are refused before any pixel memory is touched.
    static constexpr int kMaxDimension = 16384;
    static constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

    JpegFrameDecoder();
    ~JpegFrameDecoder();
    JpegFrameDecoder(const JpegFrameDecoder&) = delete;
    JpegFrameDecoder& operator=(const JpegFrameDecoder&) = delete;

    // Reads the frame size. VFW_E_INVALID_FILE_FORMAT when the data is not a JPEG image,
    // VFW_E_INVALIDMEDIATYPE for a size out of range.
    HRESULT readSize(const uint8_t* data, size_t size, int* width, int* height);

    // Decodes a frame of exactly width x height into `dst` with rows padded to 4 bytes, bottom row
    // first when `bottomUp`. VFW_E_INVALID_FILE_FORMAT for corrupt or truncated data (a warning
    // from the decoder counts as failure, so a half-decoded frame is never passed on),
    // VFW_E_TYPE_NOT_ACCEPTED when the frame has another size, VFW_E_BUFFER_OVERFLOW when `dst`
    // is too small.
    HRESULT decode(const uint8_t* data, size_t size, Output format, int width, int height, bool bottomUp, uint8_t* dst,
                   size_t dstSize);

    // Bytes of one decoded frame (rows padded to 4 bytes); 0 for sizes out of range.
    static size_t imageSize(Output format, int width, int height);

private:
    void resetHandle();

    void* handle_ = nullptr;  // tjhandle; one decoder belongs to one streaming thread
};
