// Conversions between the two layouts of the filter's pictures (Bitmap24.h), through
// platform/media/I420Frame.h (libyuv):
// 24-bit bottom-up bitmaps and I420 planes, BT.601 limited range.
//
// Any thread; no state.
#pragma once

#include <cstdint>

#include "Bitmap24.h"

// The I420 planes of a 24-bit picture of even size into `dst` (width * height * 3 / 2 bytes).
void rgb24ToI420(const TBitmap24& rgb, uint8_t* dst);
// The 24-bit bottom-up rows (stride TBitmap24::strideFor(width)) of an I420 picture into `dst`.
void i420ToRgb24(const TBitmap24& yuv, uint8_t* dst);

// `picture` in `layout`, converted through `scratch` (whose memory is reused) when it is in the
// other one. A picture of odd size stays 24-bit: false when `layout` could not be had.
bool convertPicture(TBitmap24& picture, TPictureLayout layout, TBitmap24& scratch);

// JPEG's full-range planes (JFIF) to limited range in place: Y' = 16 + Y * 219 / 255 and
// C' = 128 + (C - 128) * 224 / 255, rounded.
void i420FullToLimitedRange(TBitmap24& yuv);
