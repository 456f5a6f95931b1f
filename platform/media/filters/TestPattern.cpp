/*
 * Computes test pictures and PCM sound in memory, with no knowledge of filters or clocks. The
 * picture generator converts one bars row and one strip row per pixel format at construction; a
 * render call copies them down the image and then lets drawOverlay paint the box and counter
 * through a format-specific fill function. A picture depends only on the frame number passed in,
 * so frames can be skipped or repeated freely. The tone generator instead keeps a running
 * position, so its calls must follow one another to give a continuous wave.
 */
#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The strip shows the low 16 bits of the frame number, so it repeats after 65536 frames.
constexpr int kCounterBits = 16;

struct Yuv {
    uint8_t y, u, v;
};

// BT.601 limited range, the matrix the colour converter assumes for YUV frames.
Yuv toYuv(uint8_t r, uint8_t g, uint8_t b) {
    // The three luma weights add up to 219, so black gives 16 and white 235. The grey bar of 191
    // gives 16 + 219 * 191 / 255 = 180, with both chroma values at 128.
    const double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double u = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double v = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    auto clamp = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
    return {clamp(y), clamp(u), clamp(v)};
}

// An odd width is rounded up to a whole two-pixel group: width 5 takes 3 groups, or 12 bytes.
size_t yuyvRowBytes(int width) { return size_t((width + 1) / 2) * 4; }
// Width 5 needs 15 bytes of pixels and is padded to 16.
size_t rgbRowBytes(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

// Position along a path of `span` steps that bounces between 0 and span.
int bounce(uint64_t step, int span) {
    // A span of 0 or less would make the modulo below divide by zero or use a wrapped period. With
    // span 10 the period is 20, so step 13 is on its way back at 20 - 13 = 7.
    if (span <= 0) return 0;
    const uint64_t period = uint64_t(span) * 2;
    const int p = int(step % period);
    return p <= span ? p : int(period) - p;
}

}  // namespace

TestPatternGenerator::TestPatternGenerator(int width, int height, bool moving)
    : width_(std::max(width, 2)), height_(std::max(height, 2)), moving_(moving) {
    // The strip takes an eighth of the height but at least one row: 240 rows split into 210 of
    // bars and 30 of strip, and the minimum height of 2 into 1 and 1.
    barsHeight_ = height_ - std::max(height_ / 8, 1);
    buildRows();
}

size_t TestPatternGenerator::yuyvSize() const { return yuyvRowBytes(width_) * size_t(height_); }
size_t TestPatternGenerator::rgb24Size() const { return rgbRowBytes(width_) * size_t(height_); }

TestPatternGenerator::Rect TestPatternGenerator::boxAt(uint64_t frame) const {
    // Side and x are kept even because YUYV can only be filled in pixel pairs. At 320x240 the side
    // is 210 / 6 = 35, made 34. Moving frame 100 then has x = 572 - 400 = 172 and y = 300 folded
    // at 176 to 52.
    const int side = std::max(std::min(width_, barsHeight_) / 6, 2) & ~1;
    if (!moving_) return {((width_ - side) / 2) & ~1, (barsHeight_ - side) / 2, side, side};
    const int x = bounce(frame * 4, width_ - side) & ~1;
    const int y = bounce(frame * 3, barsHeight_ - side);
    return {x, y, side, side};
}

// Works in top-down picture coordinates and leaves row order, byte layout and clipping to `fill`.
// The still pattern returns after the box, which is why its frames are identical.
template <class Fill>
void TestPatternGenerator::drawOverlay(uint64_t frame, Fill fill) const {
    const Rect box = boxAt(frame);
    fill(box, Colour{255, 255, 255});
    if (!moving_) return;
    // The counter: one cell per bit of the frame number, least significant bit on the left.
    const int stripTop = barsHeight_;
    const int stripHeight = height_ - barsHeight_;
    // At 320x240 a cell is 20 wide and the inset 5, rounded to 4 horizontally, so each mark is
    // 12x20. Below 32 pixels of width the cells stay 2 wide and the high bits that do not fit are
    // left out.
    const int cell = std::max((width_ / kCounterBits) & ~1, 2);
    for (int bit = 0; bit < kCounterBits && (bit + 1) * cell <= width_; ++bit) {
        const bool on = (frame >> bit) & 1;
        const int inset = std::min(cell, stripHeight) / 4;
        Rect r{bit * cell + (inset & ~1), stripTop + inset, cell - 2 * (inset & ~1), stripHeight - 2 * inset};
        if (r.w > 0 && r.h > 0) fill(r, on ? Colour{235, 235, 235} : Colour{48, 48, 48});
    }
}

void TestPatternGenerator::buildRows() {
    static constexpr Colour bars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    const Colour strip{16, 16, 16};
    // Row 0 of each buffer is a bars row, row 1 a counter strip row.
    auto colourAt = [&](int x, int row) { return row == 0 ? bars[std::min(x * 8 / width_, 7)] : strip; };

    const size_t yRow = yuyvRowBytes(width_);
    yuyvRows_.assign(yRow * 2, 0);
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = yuyvRows_.data() + yRow * size_t(r);
        for (int x = 0; x < width_; x += 2) {
            const Colour c0 = colourAt(x, r);
            // In an odd width the last pixel is paired with itself, so the final group is still
            // complete.
            const Colour c1 = colourAt(std::min(x + 1, width_ - 1), r);
            const Yuv a = toYuv(c0.r, c0.g, c0.b), b = toYuv(c1.r, c1.g, c1.b);
            uint8_t* p = row + size_t(x) * 2;
            p[0] = a.y;
            // The pair shares one chroma sample, the rounded mean of both pixels, which softens
            // the colour where a bar edge falls inside a pair.
            p[1] = uint8_t((a.u + b.u + 1) / 2);
            p[2] = b.y;
            p[3] = uint8_t((a.v + b.v + 1) / 2);
        }
    }

    const size_t rRow = rgbRowBytes(width_);
    rgbRows_.assign(rRow * 2, 0);
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = rgbRows_.data() + rRow * size_t(r);
        for (int x = 0; x < width_; ++x) {
            const Colour c = colourAt(x, r);
            row[x * 3 + 0] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
}

void TestPatternGenerator::renderYuyv(uint64_t frame, uint8_t* dst, size_t dstSize) {
    // A null or short buffer is left untouched, and the caller gets no error.
    if (!dst || dstSize < yuyvSize()) return;
    const size_t rowBytes = yuyvRowBytes(width_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(dst + rowBytes * size_t(y), yuyvRows_.data() + (y < barsHeight_ ? 0 : rowBytes), rowBytes);
    drawOverlay(frame, [&](const Rect& r, Colour c) {
        const Yuv v = toYuv(c.r, c.g, c.b);
        const uint8_t quad[4] = {v.y, v.u, v.y, v.v};
        const int x0 = r.x & ~1, x1 = std::min(r.x + r.w, width_) & ~1;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, height_); ++y) {
            uint8_t* p = dst + rowBytes * size_t(y) + size_t(x0) * 2;
            for (int x = x0; x < x1; x += 2, p += 4) std::memcpy(p, quad, 4);
        }
    });
}

void TestPatternGenerator::renderRgb24(uint64_t frame, uint8_t* dst, size_t dstSize) {
    if (!dst || dstSize < rgb24Size()) return;
    const size_t rowBytes = rgbRowBytes(width_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(dst + rowBytes * size_t(height_ - 1 - y), rgbRows_.data() + (y < barsHeight_ ? 0 : rowBytes),
                    rowBytes);
    drawOverlay(frame, [&](const Rect& r, Colour c) {
        const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, width_);
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, height_); ++y) {
            // Picture row y is stored at height_ - 1 - y, matching the flipped row copy above, so
            // the overlay lands on the right rows.
            uint8_t* p = dst + rowBytes * size_t(height_ - 1 - y) + size_t(x0) * 3;
            for (int x = x0; x < x1; ++x, p += 3) {
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------

ToneGenerator::ToneGenerator(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels, double frequencyHz,
                             double amplitude)
    : sampleRate_(sampleRate ? sampleRate : 44100),
      bitsPerSample_(bitsPerSample == 8 ? 8 : 16),
      channels_(channels ? channels : 1),
      frequency_(frequencyHz),
      amplitude_(std::clamp(amplitude, 0.0, 1.0)) {}

void ToneGenerator::render(uint8_t* dst, size_t frames) {
    if (!dst) return;
    const double step = 2.0 * std::numbers::pi * frequency_ / sampleRate_;
    for (size_t i = 0; i < frames; ++i) {
        // The phase restarts every second (a whole number of periods for a whole-hertz tone) so
        // that hours of audio do not lose precision.
        const double s = frequency_ > 0 ? amplitude_ * std::sin(step * double((position_ + i) % sampleRate_)) : 0.0;
        for (uint16_t c = 0; c < channels_; ++c) {
            if (bitsPerSample_ == 8) {
                *dst++ = uint8_t(128 + std::lround(s * 127.0));
            } else {
                // The amplitude is clamped to 1, so the value stays within -32767..32767 and the
                // cast cannot overflow.
                const int16_t v = int16_t(std::lround(s * 32767.0));
                *dst++ = uint8_t(v & 0xFF);
                *dst++ = uint8_t((uint16_t(v) >> 8) & 0xFF);
            }
        }
    }
    // Advanced once per call, since the loop adds its own index; the next call starts at the
    // following sample.
    position_ += frames;
}
