#include "PictureLayout.h"

#include <utility>

#include "platform/media/I420Frame.h"

namespace {

// Y' = round(16 + Y * 219 / 255) and C' = round(128 + (C - 128) * 224 / 255) as
// (v * scale + offset) / 255 in 16-bit arithmetic, the division done as (x + 1 + (x >> 8)) >> 8
// (exact below 65535; x stays under 61216): the same as the rounded formula for all 256 values.
constexpr uint16_t kLumaScale = 219, kLumaOffset = 16 * 255 + 127;
constexpr uint16_t kChromaScale = 224, kChromaOffset = 128 * 255 - 128 * 224 + 127;

inline uint8_t scaled(uint8_t v, uint16_t scale, uint16_t offset) {
    const uint16_t x = uint16_t(v * scale + offset);
    return uint8_t(uint16_t(x + 1 + (x >> 8)) >> 8);
}

void scaleBytes(uint8_t* p, size_t n, uint16_t scale, uint16_t offset) {
    // Blocks of a fixed length, which the compiler turns into vector code.
    constexpr size_t kBlock = 32;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t k = 0; k < kBlock; ++k) p[i + k] = scaled(p[i + k], scale, offset);
    for (; i < n; ++i) p[i] = scaled(p[i], scale, offset);
}

}  // namespace

void rgb24ToI420(const TBitmap24& rgb, uint8_t* dst) {
    rgb24RowsToI420(rgb.pixels.data(), rgb.width, rgb.height, 0, rgb.height, dst);
}

void i420ToRgb24(const TBitmap24& yuv, uint8_t* dst) {
    i420RowsToRgb24(yuv.pixels.data(), yuv.width, yuv.height, 0, yuv.height, dst);
}

bool convertPicture(TBitmap24& picture, TPictureLayout layout, TBitmap24& scratch) {
    if (picture.layout == layout || picture.empty()) return picture.layout == layout;
    if (layout == TPictureLayout::I420) {
        if (!TBitmap24::i420Fits(picture.width, picture.height)) return false;
        scratch.resizeI420(picture.width, picture.height);
        rgb24ToI420(picture, scratch.pixels.data());
    } else {
        scratch.width = picture.width;
        scratch.height = picture.height;
        scratch.layout = TPictureLayout::Rgb24;
        scratch.pixels.resize(scratch.imageSize());
        i420ToRgb24(picture, scratch.pixels.data());
    }
    std::swap(picture, scratch);
    return true;
}

void i420FullToLimitedRange(TBitmap24& yuv) {
    const size_t luma = size_t(yuv.width) * size_t(yuv.height);
    scaleBytes(yuv.pixels.data(), luma, kLumaScale, kLumaOffset);
    scaleBytes(yuv.pixels.data() + luma, yuv.pixels.size() - luma, kChromaScale, kChromaOffset);
}
