#include "MotionLevel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KAVRO_MOTION_SSE2 1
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

#if KAVRO_MOTION_SSE2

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
int32_t levelSse2(const uint8_t* previous, const uint8_t* frame, uint8_t* keep, int32_t size, int32_t bytesPerUnit) {
    const int64_t n = size;
    const int64_t bpu = bytesPerUnit;
    const int64_t pixels = (n - 1) / bpu + 1;
    const int64_t groups = (pixels - 1) / 4;  // groups after pixel 0
    const int64_t groupBytes = 4 * bpu;

    int64_t best = 0;  // largest group sum after pixel 0
    int64_t vectorGroups = 0;
    if (n > bpu) {
        const int64_t whole = std::min(groups, (n - bpu) / groupBytes);  // groups wholly inside the frame
        const int64_t blocks = whole / groupsPerBlock(bytesPerUnit);
        vectorGroups = blocks * groupsPerBlock(bytesPerUnit);
        switch (bytesPerUnit) {
            case 1:
                best = maxGroupSum<1, Keep>(previous, frame, keep, bpu, blocks);
                break;
            case 2:
                best = maxGroupSum<2, Keep>(previous, frame, keep, bpu, blocks);
                break;
            case 3:
                best = maxGroupSum<3, Keep>(previous, frame, keep, bpu, blocks);
                break;
            default:
                best = maxGroupSum<4, Keep>(previous, frame, keep, bpu, blocks);
                break;
        }
    }
    // Remaining groups, the last one possibly cut short by the end of the frame.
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

#endif

}  // namespace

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

int32_t motionLevelSimd(const uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
#if KAVRO_MOTION_SSE2
    if (!validArguments(previous, frame, size, bytesPerUnit)) return 0;
    if (bytesPerUnit <= 4) return levelSse2<false>(previous, frame, nullptr, size, bytesPerUnit);
#endif
    return motionLevelPlain(previous, frame, size, bytesPerUnit);
}

int32_t motionLevelPlainAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
    const int32_t level = motionLevelPlain(previous, frame, size, bytesPerUnit);
    if (previous && frame && size > 0) std::memmove(previous, frame, size_t(size));
    return level;
}

int32_t motionLevelSimdAndKeep(uint8_t* previous, const uint8_t* frame, int32_t size, int32_t bytesPerUnit) {
#if KAVRO_MOTION_SSE2
    if (validArguments(previous, frame, size, bytesPerUnit) && bytesPerUnit <= 4)
        return levelSse2<true>(previous, frame, previous, size, bytesPerUnit);
#endif
    return motionLevelPlainAndKeep(previous, frame, size, bytesPerUnit);
}

bool simdAvailable() {
#if KAVRO_MOTION_SSE2
    return true;
#else
    return false;
#endif
}

}  // namespace motion
