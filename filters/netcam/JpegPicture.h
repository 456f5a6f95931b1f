// JPEG reading over the TurboJPEG API: the size of the first picture in a run of bytes (which
// may begin with multipart boundaries and part headers), and full decoding into a TBitmap24.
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
    // Decodes the picture starting at the first FF D8 into `out` (24-bit, bottom-up). `out` is
    // left as it was when decoding fails.
    void decode(const uint8_t* data, size_t size, TBitmap24& out);

private:
    void* handle_;  // tjhandle
};
