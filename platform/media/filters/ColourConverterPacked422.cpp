#include "ColourConverterPacked422.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSafeWidthMultiple = 16;
// Bytes beyond a row that the scaler's vector code may read.
constexpr int kRowPadding = 64;

bool isPackedYuv(REFGUID s) { return s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_YUYV || s == MEDIASUBTYPE_UYVY; }

}  // namespace

Packed422ToRgb::~Packed422ToRgb() { reset(); }

void Packed422ToRgb::reset() {
    sws_freeContext(toPlanar_);
    sws_freeContext(toRgb_);
    toPlanar_ = toRgb_ = nullptr;
    in_ = out_ = FrameLayout{};
    planar_.clear();
    planar_.shrink_to_fit();
}

bool Packed422ToRgb::handles(const FrameLayout& in, const FrameLayout& out) {
    return isPackedYuv(in.subtype) && (out.subtype == MEDIASUBTYPE_RGB32 || out.subtype == MEDIASUBTYPE_RGB24) &&
           in.width == out.width && in.height == out.height && in.width > 0 && in.width % kSafeWidthMultiple == 0 &&
           in.height >= 2 && frameImageSize(in) > 0 && frameImageSize(out) > 0;
}

bool Packed422ToRgb::prepare(const FrameLayout& in, const FrameLayout& out) {
    if (toPlanar_ && in.subtype == in_.subtype && in.width == in_.width && in.height == in_.height &&
        out.subtype == out_.subtype)
        return true;
    reset();
    const int w = in.width, h = in.height;
    const AVPixelFormat packed = in.subtype == MEDIASUBTYPE_UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    toPlanar_ = sws_getContext(w, h, packed, w, h, AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // As the general converter writes them: RGB32 as BGRA, so that the unused byte is 0xFF.
    const AVPixelFormat rgb = out.subtype == MEDIASUBTYPE_RGB32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    toRgb_ = sws_getContext(w, h, AV_PIX_FMT_YUV422P, w, h, rgb, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!toPlanar_ || !toRgb_) {
        reset();
        return false;
    }
    lumaStride_ = (w + 63) & ~63;
    chromaStride_ = (w / 2 + 63) & ~63;
    planar_.assign(size_t(lumaStride_ + 2 * chromaStride_) * size_t(h) + kRowPadding, 0);
    lastRow_.assign(size_t(w) * 2 + kRowPadding, 0);
    in_ = in;
    out_ = out;
    return true;
}

HRESULT Packed422ToRgb::convert(const FrameLayout& in, const uint8_t* src, size_t srcSize, const FrameLayout& out,
                                uint8_t* dst, size_t dstSize) {
    if (!src || !dst) return E_POINTER;
    if (!handles(in, out)) return VFW_E_INVALIDSUBTYPE;
    if (srcSize < frameImageSize(in)) return VFW_E_BUFFER_UNDERFLOW;
    if (dstSize < frameImageSize(out)) return VFW_E_BUFFER_OVERFLOW;
    if (!prepare(in, out)) return E_FAIL;
    const int w = in.width, h = in.height;
    const int srcStride = w * 2;  // a multiple of 4: no DIB padding at these widths

    uint8_t* planes[4] = {planar_.data(), planar_.data() + size_t(lumaStride_) * h,
                          planar_.data() + size_t(lumaStride_ + chromaStride_) * h, nullptr};
    int strides[4] = {lumaStride_, chromaStride_, chromaStride_, 0};
    // The source's last row may end at the last readable byte: it is read from a padded copy.
    const uint8_t* body[4] = {src, nullptr, nullptr, nullptr};
    const int bodyStride[4] = {srcStride, 0, 0, 0};
    std::memcpy(lastRow_.data(), src + size_t(srcStride) * (h - 1), size_t(srcStride));
    const uint8_t* tail[4] = {lastRow_.data(), nullptr, nullptr, nullptr};
    int rows = sws_scale(toPlanar_, body, bodyStride, 0, h - 1, planes, strides);
    rows += sws_scale(toPlanar_, tail, bodyStride, h - 1, 1, planes, strides);
    if (rows != h) return E_FAIL;

    // A bottom-up bitmap is written from its last row up (negative stride): the scaler sees the
    // picture top row first either way.
    const int rgbStride = int(frameImageSize(out) / uint32_t(h));
    uint8_t* target[4] = {out.bottomUp ? dst + size_t(rgbStride) * (h - 1) : dst, nullptr, nullptr, nullptr};
    const int targetStride[4] = {out.bottomUp ? -rgbStride : rgbStride, 0, 0, 0};
    const uint8_t* const planar[4] = {planes[0], planes[1], planes[2], nullptr};
    return sws_scale(toRgb_, planar, strides, 0, h, target, targetStride) == h ? S_OK : E_FAIL;
}
