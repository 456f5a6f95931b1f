// The colour converter's fast path for packed 4:2:2 cameras (YUYV/YUY2, UYVY) to RGB32 or RGB24
// of the same size: two unscaled libswscale steps through planar 4:2:2, both of which have vector
// code, instead of the one generic step, which costs about three times as much per frame. The
// picture is the same within three levels per channel, most bytes exactly (the same chroma siting and rounding).
//
// Not thread-safe: one instance belongs to the converter's streaming thread.
#pragma once

#include <cstdint>
#include <vector>

#include "FrameConverter.h"

struct SwsContext;

class Packed422ToRgb {
public:
    Packed422ToRgb() = default;
    ~Packed422ToRgb();
    Packed422ToRgb(const Packed422ToRgb&) = delete;
    Packed422ToRgb& operator=(const Packed422ToRgb&) = delete;

    // True when this path converts `in` to `out`: packed 4:2:2 to RGB32 or RGB24, same size, a width the
    // scaler's vector code handles without running past a row (a multiple of 16), two rows or more.
    static bool handles(const FrameLayout& in, const FrameLayout& out);

    // Converts one frame of a pair that handles() accepts. VFW_E_BUFFER_UNDERFLOW /
    // VFW_E_BUFFER_OVERFLOW for short buffers, E_FAIL when libswscale refuses.
    HRESULT convert(const FrameLayout& in, const uint8_t* src, size_t srcSize, const FrameLayout& out, uint8_t* dst,
                    size_t dstSize);

    // Frees the contexts and the planar frame.
    void reset();

private:
    bool prepare(const FrameLayout& in, const FrameLayout& out);

    SwsContext* toPlanar_ = nullptr;  // owned: packed -> planar 4:2:2
    SwsContext* toRgb_ = nullptr;     // owned: planar 4:2:2 -> BGRA (alpha 0xFF) or BGR24
    FrameLayout in_, out_;            // the pair the contexts were made for
    int lumaStride_ = 0, chromaStride_ = 0;
    std::vector<uint8_t> planar_;   // Y, U, V planes, top-down
    std::vector<uint8_t> lastRow_;  // padded copy of the source's last row
};
