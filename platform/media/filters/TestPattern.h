// Synthetic picture and sound for the test devices: a colour-bar test pattern (moving or still)
// and a PCM tone (or silence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Colour bars (75 %) with a white box and, below them, a strip of counter cells. The moving
// pattern moves the box and shows the frame number in binary in the counter strip, so every
// frame differs from the one before; the still pattern is the same picture for every frame.
class TestPatternGenerator {
public:
    TestPatternGenerator(int width, int height, bool moving);

    int width() const { return width_; }
    int height() const { return height_; }
    bool moving() const { return moving_; }

    // YUYV (Y0 U Y1 V), top row first, rows of dibRowBytes(width, 16) bytes.
    void renderYuyv(uint64_t frame, uint8_t* dst, size_t dstSize);
    // RGB24 DIB (B, G, R), bottom row first, rows padded to 4 bytes.
    void renderRgb24(uint64_t frame, uint8_t* dst, size_t dstSize);

    size_t yuyvSize() const;
    size_t rgb24Size() const;

    struct Rect {
        int x, y, w, h;
    };
    // Where the box is in `frame` (picture coordinates, top row = 0).
    Rect boxAt(uint64_t frame) const;

private:
    struct Colour {
        uint8_t r, g, b;
    };
    template <class Fill>
    void drawOverlay(uint64_t frame, Fill fill) const;
    void buildRows();

    int width_, height_;
    bool moving_;
    int barsHeight_;  // rows of colour bars; the counter strip fills the rest
    // One pre-rendered row of the bars and one of the empty counter strip per format; a frame
    // starts as copies of these (cheaper than copying a whole background frame).
    std::vector<uint8_t> yuyvRows_;
    std::vector<uint8_t> rgbRows_;
};

// A sine tone (or silence with frequency 0) as interleaved PCM; 8-bit samples are unsigned
// (silence = 128), 16-bit samples signed little-endian (silence = 0).
class ToneGenerator {
public:
    ToneGenerator(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels, double frequencyHz,
                  double amplitude = 0.5);

    uint32_t sampleRate() const { return sampleRate_; }
    uint16_t blockAlign() const { return uint16_t(channels_ * bitsPerSample_ / 8); }

    // Writes `frames` sample frames continuing the waveform of the previous call.
    void render(uint8_t* dst, size_t frames);
    uint64_t position() const { return position_; }
    void reset() { position_ = 0; }

private:
    uint32_t sampleRate_;
    uint16_t bitsPerSample_;
    uint16_t channels_;
    double frequency_;
    double amplitude_;
    uint64_t position_ = 0;  // sample frames written so far
};
