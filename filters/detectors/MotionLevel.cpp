#include "MotionLevel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KAVRO_MOTION_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The AVX2 kernel is compiled for AVX2 function by function, whatever the flags of the build, and
// runs only after the CPU has been asked, so the binary still runs on CPUs with SSE2 alone.
#include <immintrin.h>
#define KAVRO_MOTION_AVX2 1
#define KAVRO_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace motion {

namespace {

// Sum of |previous[i] - frame[i]| over bytes [from, to).
int64_t byteDifference(const uint8_t* previous, const uint8_t* frame, int64_t from, int64_t to) {
    int64_t sum = 0;
    for (int64_t i = from; i < to; ++i) sum += std::abs(int(previous[i]) - int(frame[i]));
    return sum;
}

bool validArguments(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    return previous && frame && size > 0 && bytesPerUnit > 0;
}

bool cpuHasAvx2() {
#if KAVRO_MOTION_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

#if KAVRO_MOTION_SSE2

namespace sse2 {

// A vector block covers whole groups: 16 bytes hold 4 groups of 1-byte pixels, 2 of 2-byte
// pixels or 1 of 4-byte pixels; 3-byte pixels need 48 bytes for 4 groups.
constexpr int64_t blockBytes(int bytesPerUnit) { return bytesPerUnit == 3 ? 48 : 16; }
constexpr int64_t groupsPerBlock(int bytesPerUnit) { return blockBytes(bytesPerUnit) / (4 * bytesPerUnit); }

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i absDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// Largest of the eight 16-bit lanes (all lanes hold non-negative sums below 32768).
inline int32_t horizontalMax(__m128i v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return _mm_cvtsi128_si32(v) & 0xFFFF;
}

// Largest group sum over `blocks` vector blocks starting at byte `base`. Every lane that enters
// the running maximum is either a whole group's sum or a part of one, so parts never win over
// their group. With Keep, each block of `frame` is stored into `keep` once it has been read.
template <int Bpu, bool Keep>
int32_t maxGroupSum(const uint8_t* previous, const uint8_t* frame, uint8_t* keep, int64_t base, int64_t blocks) {
    __m128i best = _mm_setzero_si128();
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t at = base + k * blockBytes(Bpu);
        if constexpr (Bpu == 1) {
            const __m128i b = load(frame + at);
            const __m128i d = absDiff(load(previous + at), b);
            // Even plus odd bytes in 16-bit lanes, then pairs of those into 32-bit lanes: the
            // sums of bytes 0-3, 4-7, 8-11, 12-15, each at most 1020.
            const __m128i pairs = _mm_add_epi16(_mm_and_si128(d, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(d, 8));
            best = _mm_max_epi16(best, _mm_madd_epi16(pairs, _mm_set1_epi16(1)));
            if constexpr (Keep) store(keep + at, b);
        } else if constexpr (Bpu == 2) {
            const __m128i b = load(frame + at);
            // The two 8-byte halves are the two groups.
            best = _mm_max_epi16(best, _mm_sad_epu8(load(previous + at), b));
            if constexpr (Keep) store(keep + at, b);
        } else if constexpr (Bpu == 4) {
            const __m128i b = load(frame + at);
            const __m128i s = _mm_sad_epu8(load(previous + at), b);
            best = _mm_max_epi16(best, _mm_add_epi64(s, _mm_srli_si128(s, 8)));
            if constexpr (Keep) store(keep + at, b);
        } else {
            static_assert(Bpu == 3);
            const __m128i b0 = load(frame + at), b1 = load(frame + at + 16), b2 = load(frame + at + 32);
            const __m128i d0 = absDiff(load(previous + at), b0);
            const __m128i d1 = absDiff(load(previous + at + 16), b1);
            const __m128i d2 = absDiff(load(previous + at + 32), b2);
            const __m128i low12 = _mm_setr_epi32(-1, -1, -1, 0);
            const __m128i zero = _mm_setzero_si128();
            // Groups are bytes 0-11, 12-23, 24-35 and 36-47 of the block; each is shifted to the
            // bottom of a register and summed by halves.
            const __m128i g0 = _mm_sad_epu8(_mm_and_si128(d0, low12), zero);
            const __m128i g1 =
                _mm_sad_epu8(_mm_and_si128(_mm_or_si128(_mm_srli_si128(d0, 12), _mm_slli_si128(d1, 4)), low12), zero);
            const __m128i g2 =
                _mm_sad_epu8(_mm_and_si128(_mm_or_si128(_mm_srli_si128(d1, 8), _mm_slli_si128(d2, 8)), low12), zero);
            const __m128i g3 = _mm_sad_epu8(_mm_srli_si128(d2, 4), zero);
            // 16-bit lanes: low halves of g0 g2 g1 g3, then their high halves; adding the two
            // register halves gives the four group sums in lanes 0-3.
            const __m128i t01 = _mm_or_si128(g0, _mm_slli_epi64(g1, 32));
            const __m128i t23 = _mm_or_si128(g2, _mm_slli_epi64(g3, 32));
            const __m128i t = _mm_or_si128(t01, _mm_slli_epi32(t23, 16));
            best = _mm_max_epi16(best, _mm_add_epi16(t, _mm_srli_si128(t, 8)));
            if constexpr (Keep) {
                store(keep + at, b0);
                store(keep + at + 16, b1);
                store(keep + at + 32, b2);
            }
        }
    }
    return horizontalMax(best);
}

template <bool Keep>
int32_t maxGroupSums(int bytesPerUnit, const uint8_t* previous, const uint8_t* frame, uint8_t* keep, int64_t base,
                     int64_t blocks) {
    switch (bytesPerUnit) {
        case 1:
            return maxGroupSum<1, Keep>(previous, frame, keep, base, blocks);
        case 2:
            return maxGroupSum<2, Keep>(previous, frame, keep, base, blocks);
        case 3:
            return maxGroupSum<3, Keep>(previous, frame, keep, base, blocks);
        default:
            return maxGroupSum<4, Keep>(previous, frame, keep, base, blocks);
    }
}

}  // namespace sse2

#if KAVRO_MOTION_AVX2

namespace avx2 {

// A block covers whole groups: 64 bytes hold 16 groups of 1-byte pixels, 8 of 2-byte pixels or 4
// of 4-byte pixels; 3-byte pixels take 96 bytes for 8 groups.
constexpr int64_t blockBytes(int bytesPerUnit) { return bytesPerUnit == 3 ? 96 : 64; }
constexpr int64_t groupsPerBlock(int bytesPerUnit) { return blockBytes(bytesPerUnit) / (4 * bytesPerUnit); }

KAVRO_TARGET_AVX2 inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KAVRO_TARGET_AVX2 inline void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KAVRO_TARGET_AVX2 inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Sums of bytes 0-1, 2-3, ..., 30-31 in the sixteen 16-bit lanes, each at most 510 (so the
// saturating add of maddubs never saturates).
KAVRO_TARGET_AVX2 inline __m256i pairSums(__m256i d) { return _mm256_maddubs_epi16(d, _mm256_set1_epi8(1)); }

// Sums of bytes 0-3, 4-7, ..., 28-31 in the eight 32-bit lanes, each at most 1020.
KAVRO_TARGET_AVX2 inline __m256i quadSums(__m256i d) { return _mm256_madd_epi16(pairSums(d), _mm256_set1_epi16(1)); }

// Largest of the eight 32-bit lanes (all non-negative).
KAVRO_TARGET_AVX2 inline int32_t horizontalMax(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 8));
    m = _mm_max_epi32(m, _mm_srli_si128(m, 4));
    return _mm_cvtsi128_si32(m);
}

// Largest group sum over `blocks` blocks starting at byte `base`, as the SSE2 kernel does: every
// lane entering the running maximum holds a whole group's sum or a part of one.
template <int Bpu, bool Keep>
KAVRO_TARGET_AVX2 int32_t maxGroupSum(const uint8_t* previous, const uint8_t* frame, uint8_t* keep, int64_t base,
                                      int64_t blocks) {
    __m256i best = _mm256_setzero_si256();
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t at = base + k * blockBytes(Bpu);
        if constexpr (Bpu == 3) {
            const __m256i b0 = load(frame + at), b1 = load(frame + at + 32), b2 = load(frame + at + 64);
            // The block is 24 four-byte pieces; group g is pieces 3g, 3g+1 and 3g+2. Each 32-bit
            // lane of e0, e1 and e2 holds a piece as the sums of its two byte pairs (16-bit, each at
            // most 510).
            const __m256i e0 = pairSums(absDiff(load(previous + at), b0));
            const __m256i e1 = pairSums(absDiff(load(previous + at + 32), b1));
            const __m256i e2 = pairSums(absDiff(load(previous + at + 64), b2));
            // Lane j of e0, e1 and e2 holds pieces j, 8+j and 16+j, which fall into three different
            // groups and at three different places (first, second, third) within them. Picking
            // lane by lane gives m0 with every group's first piece (groups 0 3 6 1 4 7 2 5 in
            // lanes 0-7), m1 with every second piece (groups 5 0 3 6 1 4 7 2) and m2 with every
            // third piece (groups 2 5 0 3 6 1 4 7): rotating m1 by one lane and m2 by two lines
            // them up with m0. The three pieces' pair sums add up to at most 1530 per 16-bit
            // half, and the two halves of each lane to the group's sum.
            const __m256i m0 = _mm256_blend_epi32(_mm256_blend_epi32(e0, e1, 0x92), e2, 0x24);
            const __m256i m1 = _mm256_blend_epi32(_mm256_blend_epi32(e0, e1, 0x24), e2, 0x49);
            const __m256i m2 = _mm256_blend_epi32(_mm256_blend_epi32(e0, e1, 0x49), e2, 0x92);
            const __m256i second = _mm256_permutevar8x32_epi32(m1, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0));
            const __m256i third = _mm256_permutevar8x32_epi32(m2, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 1));
            const __m256i halves = _mm256_add_epi16(m0, _mm256_add_epi16(second, third));
            best = _mm256_max_epi32(best, _mm256_madd_epi16(halves, _mm256_set1_epi16(1)));
            if constexpr (Keep) {
                store(keep + at, b0);
                store(keep + at + 32, b1);
                store(keep + at + 64, b2);
            }
        } else {
            const __m256i b0 = load(frame + at), b1 = load(frame + at + 32);
            const __m256i a0 = load(previous + at), a1 = load(previous + at + 32);
            if constexpr (Bpu == 1) {
                // Every four bytes are a group.
                best = _mm256_max_epi32(best, _mm256_max_epi32(quadSums(absDiff(a0, b0)), quadSums(absDiff(a1, b1))));
            } else if constexpr (Bpu == 2) {
                // Every 64-bit lane is a group, its sum below 2^32.
                best = _mm256_max_epi32(best, _mm256_max_epi32(_mm256_sad_epu8(a0, b0), _mm256_sad_epu8(a1, b1)));
            } else {
                static_assert(Bpu == 4);
                // Each 128-bit lane is a group, summed by 64-bit halves; the low halves of both
                // registers meet the high halves.
                const __m256i s0 = _mm256_sad_epu8(a0, b0), s1 = _mm256_sad_epu8(a1, b1);
                best = _mm256_max_epi32(best,
                                        _mm256_add_epi64(_mm256_unpacklo_epi64(s0, s1), _mm256_unpackhi_epi64(s0, s1)));
            }
            if constexpr (Keep) {
                store(keep + at, b0);
                store(keep + at + 32, b1);
            }
        }
    }
    return horizontalMax(best);
}

template <bool Keep>
KAVRO_TARGET_AVX2 int32_t maxGroupSums(int bytesPerUnit, const uint8_t* previous, const uint8_t* frame, uint8_t* keep,
                                       int64_t base, int64_t blocks) {
    switch (bytesPerUnit) {
        case 1:
            return maxGroupSum<1, Keep>(previous, frame, keep, base, blocks);
        case 2:
            return maxGroupSum<2, Keep>(previous, frame, keep, base, blocks);
        case 3:
            return maxGroupSum<3, Keep>(previous, frame, keep, base, blocks);
        default:
            return maxGroupSum<4, Keep>(previous, frame, keep, base, blocks);
    }
}

}  // namespace avx2

#endif

// The vector kernels for 1 to 4 bytes per pixel: the groups after pixel 0 go through AVX2 blocks
// (with `avx2`), then SSE2 blocks, and the rest, the last group possibly cut short by the end of
// the frame, through the plain loop. No block reaches past the last whole group.
template <bool Keep>
int32_t levelVector(bool avx2, const uint8_t* previous, const uint8_t* frame, uint8_t* keep, int32_t size,
                    int32_t bytesPerUnit) {
    const int64_t n = size;
    const int64_t bpu = bytesPerUnit;
    const int64_t pixels = (n - 1) / bpu + 1;
    const int64_t groups = (pixels - 1) / 4;  // groups after pixel 0
    const int64_t groupBytes = 4 * bpu;

    int64_t best = 0;          // largest group sum after pixel 0
    int64_t vectorGroups = 0;  // groups [0, vectorGroups) went through registers
    if (n > bpu) {
        const int64_t whole = std::min(groups, (n - bpu) / groupBytes);  // groups wholly inside the frame
#if KAVRO_MOTION_AVX2
        if (avx2) {
            const int64_t blocks = whole / avx2::groupsPerBlock(bytesPerUnit);
            best = avx2::maxGroupSums<Keep>(bytesPerUnit, previous, frame, keep, bpu, blocks);
            vectorGroups = blocks * avx2::groupsPerBlock(bytesPerUnit);
        }
#else
        (void)avx2;
#endif
        const int64_t blocks = (whole - vectorGroups) / sse2::groupsPerBlock(bytesPerUnit);
        best = std::max<int64_t>(best, sse2::maxGroupSums<Keep>(bytesPerUnit, previous, frame, keep,
                                                                bpu + vectorGroups * groupBytes, blocks));
        vectorGroups += blocks * sse2::groupsPerBlock(bytesPerUnit);
    }
    for (int64_t g = vectorGroups; g < groups; ++g) {
        const int64_t from = bpu + g * groupBytes;
        best = std::max(best, byteDifference(previous, frame, from, std::min(from + groupBytes, n)));
    }
    const int64_t first = byteDifference(previous, frame, 0, std::min(bpu, n));
    const int32_t level = int32_t(std::max(first / bpu / 4, best / groupBytes));
    if constexpr (Keep) {
        const int64_t stored = bpu + vectorGroups * groupBytes;  // bytes [bpu, stored) went through registers
        std::memcpy(keep, frame, size_t(std::min(bpu, n)));
        if (stored < n) std::memcpy(keep + stored, frame + stored, size_t(n - stored));
    }
    return level;
}

// True when the vector kernels take this call (otherwise the plain loop does).
bool vectorCall(Isa isa, const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    return isa != Isa::Plain && isaSupported(isa) && validArguments(previous, frame, size, bytesPerUnit) &&
           bytesPerUnit <= 4;
}

#endif

}  // namespace

bool isaSupported(Isa isa) {
    switch (isa) {
        case Isa::Plain:
            return true;
        case Isa::Sse2:
#if KAVRO_MOTION_SSE2
            return true;
#else
            return false;
#endif
        case Isa::Avx2:
            return cpuHasAvx2();
    }
    return false;
}

Isa bestIsa() {
    static const Isa best = isaSupported(Isa::Avx2) ? Isa::Avx2 : isaSupported(Isa::Sse2) ? Isa::Sse2 : Isa::Plain;
    return best;
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Plain:
            return "plain";
        case Isa::Sse2:
            return "SSE2";
        case Isa::Avx2:
            return "AVX2";
    }
    return "?";
}

int32_t motionLevelPlain(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    if (!validArguments(previous, frame, size, bytesPerUnit)) return 0;
    const int64_t pixels = (int64_t(size) - 1) / bytesPerUnit + 1;
    int64_t sum = 0;
    int32_t level = 0;
    for (int64_t i = 0; i < pixels; ++i) {
        const int64_t first = i * bytesPerUnit;
        sum += byteDifference(previous, frame, first, std::min<int64_t>(first + bytesPerUnit, size));
        if (i % 4 == 0) {
            level = std::max(level, int32_t(sum / bytesPerUnit / 4));
            sum = 0;
        }
    }
    return level;
}

int32_t motionLevelPlainAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    const int32_t level = motionLevelPlain(previous, frame, size, bytesPerUnit);
    if (previous && frame && size > 0) std::memmove(previous, frame, size_t(size));
    return level;
}

int32_t motionLevelOn(Isa isa, const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
#if KAVRO_MOTION_SSE2
    if (vectorCall(isa, previous, frame, size, bytesPerUnit))
        return levelVector<false>(isa == Isa::Avx2, previous, frame, nullptr, size, bytesPerUnit);
#else
    (void)isa;
#endif
    return motionLevelPlain(previous, frame, size, bytesPerUnit);
}

int32_t motionLevelAndKeepOn(Isa isa, uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
#if KAVRO_MOTION_SSE2
    if (vectorCall(isa, previous, frame, size, bytesPerUnit))
        return levelVector<true>(isa == Isa::Avx2, previous, frame, previous, size, bytesPerUnit);
#else
    (void)isa;
#endif
    return motionLevelPlainAndKeep(previous, frame, size, bytesPerUnit);
}

int32_t motionLevelSimd(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    return motionLevelOn(bestIsa(), previous, frame, size, bytesPerUnit);
}

int32_t motionLevelSimdAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    return motionLevelAndKeepOn(bestIsa(), previous, frame, size, bytesPerUnit);
}

bool simdAvailable() { return bestIsa() != Isa::Plain; }

}  // namespace motion
