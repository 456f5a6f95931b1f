#include "PictureLayout.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <array>
#include <cmath>
#include <utility>

namespace {

struct RangeTables {
    std::array<uint8_t, 256> luma{}, chroma{};
    RangeTables() {
        for (int v = 0; v < 256; ++v) {
            luma[size_t(v)] = uint8_t(std::lround(16.0 + v * 219.0 / 255.0));
            chroma[size_t(v)] = uint8_t(std::lround(128.0 + (v - 128) * 224.0 / 255.0));
        }
    }
};

const RangeTables& rangeTables() {
    static const RangeTables tables;
    return tables;
}

}  // namespace

void rgb24ToI420(const TBitmap24& rgb, uint8_t* dst) {
    const int w = rgb.width, h = rgb.height;
    uint8_t* u = dst + size_t(w) * size_t(h);
    uint8_t* v = u + size_t(w / 2) * size_t(h / 2);
    // A negative height reads the bottom-up rows from the top of the picture.
    libyuv::RGB24ToI420(rgb.pixels.data(), int(rgb.stride()), dst, w, u, w / 2, v, w / 2, w, -h);
}

void i420ToRgb24(const TBitmap24& yuv, uint8_t* dst) {
    const int w = yuv.width, h = yuv.height;
    // A negative height writes the rows bottom-up.
    libyuv::I420ToRGB24(yuv.planeY(), w, yuv.planeU(), w / 2, yuv.planeV(), w / 2, dst, int(TBitmap24::strideFor(w)), w,
                        -h);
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
    const RangeTables& t = rangeTables();
    uint8_t* p = yuv.pixels.data();
    const size_t luma = size_t(yuv.width) * size_t(yuv.height);
    const size_t all = yuv.pixels.size();
    for (size_t i = 0; i < luma; ++i) p[i] = t.luma[p[i]];
    for (size_t i = luma; i < all; ++i) p[i] = t.chroma[p[i]];
}
