// The motion level of a video frame against the frame analysed before it: the largest mean
// absolute byte difference over a run of four neighbouring pixels in memory order, 0..255.
//
// Pixels are `bytesPerUnit` bytes wide, and every byte of a pixel counts alike whatever it
// encodes. Pixel 0 forms a group on its own (its sum still divided by 4); after it, pixels
// 1-4, 5-8, ... form the groups, and pixels after the last complete group are not evaluated.
// A last pixel cut short by the end of the frame counts only its bytes inside the frame: no
// kernel ever reads or writes a byte at or past `size`.
//
// Three kernels give the same result on every input: the plain loop, the SSE2 loop (x86-64),
// and the AVX2 loop, which is built into every x86-64 binary but chosen only when the CPU
// running it has AVX2. All use integer arithmetic only.
#pragma once

#include <cstdint>

namespace motion {

// Instruction sets a kernel can be built on, from the plainest up.
enum class Isa { Plain, Sse2, Avx2 };

// True when `isa` is built into this binary and the CPU running it has it (Plain always is).
bool isaSupported(Isa isa);
// The best supported one: the kernel motionLevelSimd and motionLevelSimdAndKeep use.
Isa bestIsa();
// "plain", "SSE2" or "AVX2".
const char* isaName(Isa isa);

// Level of `frame` against `previous`, both `size` bytes. 0 when either pointer is null, size
// <= 0 or bytesPerUnit <= 0.
int32_t motionLevelPlain(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);
int32_t motionLevelSimd(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);

// The same levels, and afterwards `previous` holds a copy of `frame` (the frame to compare the
// next one with). The vector kernels store each block back while it is in registers, so the
// analysis and the copy cost one pass over the memory.
int32_t motionLevelPlainAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);
int32_t motionLevelSimdAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);

// The kernel of one instruction set, for tests and benchmarks that compare them. An `isa` that
// is not supported runs the plain loop.
int32_t motionLevelOn(Isa isa, const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);
int32_t motionLevelAndKeepOn(Isa isa, uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit);

// True when motionLevelSimd uses vector instructions on this build and CPU.
bool simdAvailable();

}  // namespace motion
