// The filter's picture. In the 24-bit layout (the default) it is a device-independent bitmap:
// rows bottom-up, bytes blue, green, red, each row padded to a multiple of 4 bytes. In the I420
// layout it holds the planes Y (width x height), U and V (width/2 x height/2 each), top-down,
// without padding, BT.601 limited range; width and height are even. The pin's connection decides
// which layout the camera's pictures are made in (PictureLayout.h converts between them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TPictureLayout : uint8_t { Rgb24, I420 };

struct TBitmap24 {
    int32_t width = 0;
    int32_t height = 0;
    TPictureLayout layout = TPictureLayout::Rgb24;
    std::vector<uint8_t> pixels;  // imageSize() bytes; in Rgb24, row 0 is the bottom row

    static size_t strideFor(int32_t w) { return (size_t(w) * 3 + 3) & ~size_t(3); }
    static size_t i420SizeFor(int32_t w, int32_t h) { return size_t(w) * size_t(h) * 3 / 2; }
    // I420 needs whole chroma samples: both sides even.
    static bool i420Fits(int32_t w, int32_t h) { return w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0; }
    size_t stride() const { return strideFor(width); }  // Rgb24 only
    size_t imageSize() const {
        return layout == TPictureLayout::I420 ? i420SizeFor(width, height) : stride() * size_t(height);
    }
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    // New size in the 24-bit layout; the pixels are zero (black).
    void resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        layout = TPictureLayout::Rgb24;
        pixels.assign(imageSize(), 0);
    }
    // New size in the I420 layout (w and h even); the content is left as the memory had it.
    void resizeI420(int32_t w, int32_t h) {
        width = w;
        height = h;
        layout = TPictureLayout::I420;
        pixels.resize(imageSize());
    }
    // The I420 planes.
    uint8_t* planeY() { return pixels.data(); }
    uint8_t* planeU() { return pixels.data() + size_t(width) * size_t(height); }
    uint8_t* planeV() { return planeU() + size_t(width / 2) * size_t(height / 2); }
    const uint8_t* planeY() const { return pixels.data(); }
    const uint8_t* planeU() const { return pixels.data() + size_t(width) * size_t(height); }
    const uint8_t* planeV() const { return planeU() + size_t(width / 2) * size_t(height / 2); }
    // Pixel (x, y) of a 24-bit picture counted from the top-left corner, as a picture is looked at.
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + size_t(height - 1 - y) * stride() + size_t(x) * 3; }
    const uint8_t* at(int32_t x, int32_t y) const {
        return pixels.data() + size_t(height - 1 - y) * stride() + size_t(x) * 3;
    }
};
