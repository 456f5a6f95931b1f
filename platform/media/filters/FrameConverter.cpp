#include "FrameConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int32_t kMaxDimension = 16384;
// Contexts kept per converter; a stream normally needs one, a format change a second.
constexpr size_t kMaxContexts = 4;

// DIB byte orders: RGB24 is B,G,R; RGB32 is B,G,R,X; the 16-bit ones are little-endian words
// with red in the high bits.
AVPixelFormat pixelFormatOf(REFGUID subtype, bool output) {
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YUYV) return AV_PIX_FMT_YUYV422;
    if (subtype == MEDIASUBTYPE_UYVY) return AV_PIX_FMT_UYVY422;
    if (subtype == MEDIASUBTYPE_NV12) return AV_PIX_FMT_NV12;
    if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return AV_PIX_FMT_YUV420P;
    if (subtype == MEDIASUBTYPE_RGB24) return AV_PIX_FMT_BGR24;
    // Written as BGRA so that the unused byte is 0xFF rather than left over memory.
    if (subtype == MEDIASUBTYPE_RGB32) return output ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    if (subtype == MEDIASUBTYPE_RGB565) return AV_PIX_FMT_RGB565LE;
    if (subtype == MEDIASUBTYPE_RGB555) return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_NONE;
}

bool isPacked422(REFGUID s) { return s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_YUYV || s == MEDIASUBTYPE_UYVY; }
bool isPlanar420(REFGUID s) { return s == MEDIASUBTYPE_NV12 || s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV; }

bool sizeInRange(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension; }

// Planes of a frame: where each starts, its stride and how many bytes of how many rows it holds.
struct Planes {
    int count = 0;
    uint8_t* data[4] = {};
    int stride[4] = {};
    int rowBytes[4] = {};
    int rows[4] = {};
    int rowShift[4] = {};  // picture row >> rowShift = row of this plane (1 for 4:2:0 chroma)
};

// Bottom-up frames are walked from their last row with a negative stride so that the scaler
// sees the picture top row first.
Planes planesOf(const FrameLayout& layout, uint8_t* base) {
    Planes p;
    const int w = layout.width, h = layout.height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const GUID& s = layout.subtype;
    auto add = [&](uint8_t* data, int rowBytes, int rows, int rowShift = 0) {
        p.data[p.count] = data;
        p.stride[p.count] = rowBytes;
        p.rowBytes[p.count] = rowBytes;
        p.rows[p.count] = rows;
        p.rowShift[p.count] = rowShift;
        ++p.count;
    };
    if (s == MEDIASUBTYPE_NV12) {
        add(base, w, h);
        add(base + size_t(w) * h, cw * 2, ch, 1);
    } else if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV) {
        add(base, w, h);
        add(base + size_t(w) * h, cw, ch, 1);
        add(base + size_t(w) * h + size_t(cw) * ch, cw, ch, 1);
    } else {
        const int rowBytes = int(dibRowBytes(w, subtypeBitCount(s)));
        if (layout.bottomUp && isRgbSubtype(s)) {
            add(base + size_t(rowBytes) * (h - 1), rowBytes, h);
            p.stride[0] = -rowBytes;
        } else {
            add(base, rowBytes, h);
        }
    }
    return p;
}

// The scaler's vector code reads and writes whole blocks of pixels and may run past the end of
// a row whose width is not a multiple of the block; such frames go through padded copies.
constexpr int kSafeWidthMultiple = 16;
constexpr int kStagePadding = 64;

// Lays out padded top-down copies of the planes in `p` inside `buffer`.
Planes stagedPlanes(const Planes& p, std::vector<uint8_t>& buffer) {
    Planes s = p;
    size_t total = 0;
    for (int i = 0; i < p.count; ++i) {
        s.stride[i] = (p.rowBytes[i] + 2 * kStagePadding + 63) & ~63;
        total += size_t(s.stride[i]) * (p.rows[i] + 1);
    }
    if (buffer.size() < total + kStagePadding) buffer.resize(total + kStagePadding);
    uint8_t* at = buffer.data();
    for (int i = 0; i < p.count; ++i) {
        s.data[i] = at;
        at += size_t(s.stride[i]) * (p.rows[i] + 1);
    }
    return s;
}

void copyPlanes(const Planes& from, const Planes& to) {
    for (int i = 0; i < from.count; ++i)
        for (int r = 0; r < from.rows[i]; ++r)
            std::memcpy(to.data[i] + ptrdiff_t(r) * to.stride[i], from.data[i] + ptrdiff_t(r) * from.stride[i],
                        size_t(from.rowBytes[i]));
}

// Padded copies of picture rows [first, first + count) of every plane, laid out in `buffer`; the
// result points at the copy's first row (as the scaler wants a slice described).
Planes stagedSlice(const Planes& p, int first, int count, std::vector<uint8_t>& buffer) {
    Planes whole = p;
    for (int i = 0; i < p.count; ++i) {
        const int begin = first >> p.rowShift[i];
        const int end = std::min((first + count + (1 << p.rowShift[i]) - 1) >> p.rowShift[i], p.rows[i]);
        whole.data[i] = p.data[i] + ptrdiff_t(begin) * p.stride[i];
        whole.rows[i] = end - begin;
    }
    const Planes slice = stagedPlanes(whole, buffer);
    copyPlanes(whole, slice);
    return slice;
}

}  // namespace

bool isRgbSubtype(REFGUID s) {
    return s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB565 || s == MEDIASUBTYPE_RGB555;
}

bool isConvertibleInput(REFGUID s) { return isRgbSubtype(s) || isPacked422(s) || isPlanar420(s); }

bool isConvertibleOutput(REFGUID s) { return isRgbSubtype(s); }

uint16_t subtypeBitCount(REFGUID s) {
    if (s == MEDIASUBTYPE_RGB24) return 24;
    if (s == MEDIASUBTYPE_RGB32) return 32;
    if (s == MEDIASUBTYPE_RGB565 || s == MEDIASUBTYPE_RGB555 || isPacked422(s)) return 16;
    if (isPlanar420(s)) return 12;
    if (s == MEDIASUBTYPE_MJPG) return 24;
    return 0;
}

uint32_t subtypeCompression(REFGUID s) { return isRgbSubtype(s) ? BI_RGB : s.Data1; }

uint32_t frameImageSize(const FrameLayout& layout) {
    const int32_t w = layout.width, h = layout.height;
    if (!sizeInRange(w, h)) return 0;
    const GUID& s = layout.subtype;
    if (isRgbSubtype(s) || isPacked422(s)) return dibRowBytes(w, subtypeBitCount(s)) * uint32_t(h);
    if (isPlanar420(s)) return uint32_t(w) * h + 2 * uint32_t((w + 1) / 2) * uint32_t((h + 1) / 2);
    return 0;
}

HRESULT frameLayoutFromMediaType(const AM_MEDIA_TYPE& mt, FrameLayout* layout) {
    if (!layout) return E_POINTER;
    if (!(mt.majortype == MEDIATYPE_Video)) return VFW_E_INVALIDMEDIATYPE;
    if (HRESULT h = validateVideoInfo(mt); FAILED(h)) return h;
    if (!isConvertibleInput(mt.subtype)) return VFW_E_INVALIDSUBTYPE;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    const BITMAPINFOHEADER& b = vih.bmiHeader;
    if (b.biBitCount != subtypeBitCount(mt.subtype)) return VFW_E_INVALIDMEDIATYPE;
    // A 16-bit RGB type described by colour masks is not plain BI_RGB; only BI_RGB is read.
    if (isRgbSubtype(mt.subtype) && b.biCompression != BI_RGB) return VFW_E_INVALIDMEDIATYPE;
    FrameLayout l;
    l.subtype = mt.subtype;
    l.width = b.biWidth;
    l.height = b.biHeight < 0 ? -b.biHeight : b.biHeight;
    l.bottomUp = isRgbSubtype(mt.subtype) && b.biHeight > 0;
    if (frameImageSize(l) == 0) return VFW_E_INVALIDMEDIATYPE;
    *layout = l;
    return S_OK;
}

HRESULT makeVideoMediaType(REFGUID subtype, int32_t width, int32_t height, REFERENCE_TIME avgTimePerFrame,
                           CMediaType* mt) {
    if (!mt) return E_POINTER;
    const uint16_t bits = subtypeBitCount(subtype);
    if (bits == 0 || !sizeInRange(width, height)) return E_INVALIDARG;
    const bool compressed = subtype == MEDIASUBTYPE_MJPG;
    const FrameLayout layout{subtype, width, height, isRgbSubtype(subtype)};
    // A compressed frame has no fixed size; its bound is what the decoded RGB24 frame takes.
    const uint32_t imageSize = compressed ? dibRowBytes(width, 24) * uint32_t(height) : frameImageSize(layout);

    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(false);
    mt->SetSampleSize(compressed ? 0 : imageSize);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = {0, 0, width, height};
    vih->AvgTimePerFrame = avgTimePerFrame;
    if (avgTimePerFrame > 0) vih->dwBitRate = uint32_t(uint64_t(imageSize) * 8 * UNITS / uint64_t(avgTimePerFrame));
    BITMAPINFOHEADER& b = vih->bmiHeader;
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = subtypeCompression(subtype);
    b.biSizeImage = imageSize;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

struct FrameConverter::Context {
    AVPixelFormat inFormat, outFormat;
    int inWidth, inHeight, outWidth, outHeight;
    SwsContext* sws = nullptr;  // owned
    ~Context() { sws_freeContext(sws); }
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

void FrameConverter::reset() { contexts_.clear(); }

SwsContext* FrameConverter::contextFor(const FrameLayout& in, const FrameLayout& out) {
    const AVPixelFormat inFormat = pixelFormatOf(in.subtype, false);
    const AVPixelFormat outFormat = pixelFormatOf(out.subtype, true);
    for (size_t i = 0; i < contexts_.size(); ++i) {
        Context& c = *contexts_[i];
        if (c.inFormat == inFormat && c.outFormat == outFormat && c.inWidth == in.width && c.inHeight == in.height &&
            c.outWidth == out.width && c.outHeight == out.height) {
            if (i + 1 != contexts_.size()) {
                auto keep = std::move(contexts_[i]);
                contexts_.erase(contexts_.begin() + long(i));
                contexts_.push_back(std::move(keep));
            }
            return contexts_.back()->sws;
        }
    }
    SwsContext* sws = sws_getContext(in.width, in.height, inFormat, out.width, out.height, outFormat, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    auto c = std::make_unique<Context>();
    c->inFormat = inFormat;
    c->outFormat = outFormat;
    c->inWidth = in.width;
    c->inHeight = in.height;
    c->outWidth = out.width;
    c->outHeight = out.height;
    c->sws = sws;
    if (contexts_.size() >= kMaxContexts) contexts_.erase(contexts_.begin());
    contexts_.push_back(std::move(c));
    return sws;
}

HRESULT FrameConverter::convert(const FrameLayout& in, const uint8_t* src, size_t srcSize, const FrameLayout& out,
                                uint8_t* dst, size_t dstSize) {
    if (!src || !dst) return E_POINTER;
    if (!isConvertibleInput(in.subtype) || !isConvertibleOutput(out.subtype)) return VFW_E_INVALIDSUBTYPE;
    const uint32_t inSize = frameImageSize(in);
    const uint32_t outSize = frameImageSize(out);
    if (inSize == 0 || outSize == 0) return VFW_E_INVALIDMEDIATYPE;
    if (srcSize < inSize) return VFW_E_BUFFER_UNDERFLOW;
    if (dstSize < outSize) return VFW_E_BUFFER_OVERFLOW;

    SwsContext* sws = contextFor(in, out);
    if (!sws) return E_FAIL;
    // The scaler only reads the source planes; the cast lets one helper describe both sides.
    const Planes source = planesOf(in, const_cast<uint8_t*>(src));
    const Planes target = planesOf(out, dst);
    const int h = in.height;
    const int unit = isPlanar420(in.subtype) ? 2 : 1;  // slices of 4:2:0 frames start on even rows
    const bool direct = in.width % kSafeWidthMultiple == 0 && out.width % kSafeWidthMultiple == 0 && h > unit;
    int rows = 0;
    if (!direct) {
        const Planes readFrom = stagedPlanes(source, stageIn_);
        const Planes writeTo = stagedPlanes(target, stageOut_);
        copyPlanes(source, readFrom);
        rows = sws_scale(sws, readFrom.data, readFrom.stride, 0, h, writeTo.data, writeTo.stride);
        if (rows == out.height) copyPlanes(writeTo, target);
    } else {
        // Even at a safe width the scaler may read a few bytes past the row that ends the source
        // buffer, which may be the last readable byte of memory: that row comes from a padded copy
        // as a slice of its own. It is the top row of a bottom-up bitmap, else the bottom rows.
        auto sliceAt = [&](const Planes& p, int first) {
            Planes s = p;
            for (int i = 0; i < p.count; ++i) s.data[i] = p.data[i] + ptrdiff_t(first >> p.rowShift[i]) * p.stride[i];
            return s;
        };
        if (in.bottomUp && isRgbSubtype(in.subtype)) {
            const Planes top = stagedSlice(source, 0, 1, stageIn_);
            const Planes rest = sliceAt(source, 1);
            rows = sws_scale(sws, top.data, top.stride, 0, 1, target.data, target.stride);
            rows += sws_scale(sws, rest.data, rest.stride, 1, h - 1, target.data, target.stride);
        } else {
            const int tailStart = (h - 1) / unit * unit;
            const Planes tail = stagedSlice(source, tailStart, h - tailStart, stageIn_);
            rows = sws_scale(sws, source.data, source.stride, 0, tailStart, target.data, target.stride);
            rows += sws_scale(sws, tail.data, tail.stride, tailStart, h - tailStart, target.data, target.stride);
        }
    }
    return rows == out.height ? S_OK : E_FAIL;
}
