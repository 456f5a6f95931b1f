// A device-independent bitmap of 24 bits per pixel as the filter delivers it: rows bottom-up,
// bytes blue, green, red, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TBitmap24 {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // height * stride() bytes; row 0 is the bottom row

    static size_t strideFor(int32_t w) { return (size_t(w) * 3 + 3) & ~size_t(3); }
    size_t stride() const { return strideFor(width); }
    size_t imageSize() const { return stride() * size_t(height); }
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    // New size; the pixels are zero (black).
    void resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        pixels.assign(imageSize(), 0);
    }
    // Pixel (x, y) counted from the top-left corner, as a picture is looked at.
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + size_t(height - 1 - y) * stride() + size_t(x) * 3; }
    const uint8_t* at(int32_t x, int32_t y) const {
        return pixels.data() + size_t(height - 1 - y) * stride() + size_t(x) * 3;
    }
};
