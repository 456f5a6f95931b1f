// The motion level of a video frame against the frame analysed before it: the largest mean
// absolute byte difference over a run of four neighbouring pixels in memory order, 0..255.
//
// Pixels are `bytesPerUnit` bytes wide, and every byte of a pixel counts alike whatever it
// encodes. Pixel 0 forms a group on its own (its sum still divided by 4); after it, pixels
// 1-4, 5-8, ... form the groups, and pixels after the last complete group are not evaluated.
// A last pixel cut short by the end of the frame counts only its bytes inside the frame: no
// kernel ever reads or writes a byte at or past `size`.
//
// Two kernels give the same result on every input: the plain loop, and the SSE2 loop on
// x86-64 (elsewhere motionLevel falls back to the plain loop). Both use integer arithmetic only.
#pragma once

#include <cstdint>

namespace motion {

// Level of `frame` against `previous`, both `size` bytes. 0 when either pointer is null, size
// <= 0 or bytesPerUnit <= 0.
int32_t motionLevelPlain(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);
int32_t motionLevelSimd(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);

// The same levels, and afterwards `previous` holds a copy of `frame` (the frame to compare the
// next one with). The SIMD kernel stores each block back while it is in registers, so the
// analysis and the copy cost one pass over the memory.
int32_t motionLevelPlainAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);
int32_t motionLevelSimdAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);

// True when motionLevelSimd uses vector instructions on this build.
bool simdAvailable();

}  // namespace motion
