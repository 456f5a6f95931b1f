// The pictures of the synthetic multi-input card "Kavro Test DVR": every frame is one flat grey
// whose level tells the input it came from, and every row starts with the same 8-byte tag (the
// frame's sequence number and the input), so that a frame mixed from two frames is recognised.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kTestDvrInputs = 4;

// Grey level (luma, 0..255) of input 0..3: 40, 100, 160, 220.
uint8_t testDvrInputLuma(int input);
// The input whose grey is nearest to `luma`, as a decoder sees it (levels may be stretched to the
// full range): thresholds halfway between the levels.
int testDvrInputOfLuma(double luma);

// Draws the frame of `input` with sequence number `sequence`: YUYV top row first (rows of
// width * 2 bytes) or RGB24 bottom row first (rows padded to 4 bytes).
void drawTestDvrFrame(uint8_t* data, size_t size, int width, int height, bool yuyv, int input, uint32_t sequence);
// Reads a frame drawn so: true with its input and sequence number when every row carries the
// same tag and the grey of its input; false for a frame mixed from two, or anything else.
bool readTestDvrFrame(const uint8_t* data, size_t size, int width, int height, bool yuyv, int* input,
                      uint32_t* sequence);
