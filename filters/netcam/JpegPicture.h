// JPEG reading over the TurboJPEG API: the size of the first picture in a run of bytes (which
// may begin with multipart boundaries and part headers), and full decoding into a TBitmap24, in
// either layout: 4:2:0 pictures decode straight into I420 planes, others through 24-bit pixels.
//
// Damaged input never gets past here: garbage, truncated pictures (libjpeg's warnings count as
// failures) and sizes beyond the limits raise EJpegError with a text for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Bitmap24.h"

class EJpegError : public std::runtime_error {
public:
    explicit EJpegError(const std::string& message) : std::runtime_error(message) {}
};

// Larger pictures are refused before any pixel memory is taken.
inline constexpr int32_t kJpegMaxSide = 16384;
inline constexpr uint64_t kJpegMaxPixels = 64ull * 1024 * 1024;

// Offset of the first start-of-image marker (FF D8) at or after `from`; `size` when none.
size_t findJpegStart(const uint8_t* data, size_t size, size_t from = 0);

// One TurboJPEG decompressor; not shared between threads.
class TJpegDecoder {
public:
    TJpegDecoder();
    ~TJpegDecoder();
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    // Width and height of the picture starting at the first FF D8 in the bytes.
    void readSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
    // Decodes the picture starting at the first FF D8 into `out` in `layout` (a picture of odd
    // size comes out 24-bit whatever the layout asked for). `out` is left as it was when decoding
    // fails.
    void decode(const uint8_t* data, size_t size, TBitmap24& out, TPictureLayout layout = TPictureLayout::Rgb24);

private:
    void decodeRgb24(const uint8_t* jpeg, size_t size, int32_t w, int32_t h, TBitmap24& out);

    void* handle_;       // tjhandle
    TBitmap24 scratch_;  // 24-bit pixels on their way to I420 (subsamplings other than 4:2:0)
};
