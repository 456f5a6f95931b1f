/*
 * Manages the memory of AM_MEDIA_TYPE records, computes bitmap sizes and validates video and audio
 * formats. Allocation and release both go through the CoTaskMem pair, so a block made by
 * copyMediaType can be released by freeMediaType. The validators check the format type and block
 * length before they read any field, and the video one reuses the bitmap size functions, where 0
 * means unusable dimensions.
 */
#include "MediaTypes.h"

#include <cstdlib>
#include <cstring>

// A request for 0 bytes still asks for one, so null means only that allocation failed.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

// Clearing the pointer and length makes a second call harmless. The GUIDs and sample fields
// survive.
void freeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    mt.pUnk = nullptr;
}

// The record itself must come from CoTaskMemAlloc, as createMediaType's does; never pass a stack
// record or a CMediaType.
void deleteMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    freeMediaType(*mt);
    CoTaskMemFree(mt);
}

HRESULT copyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (!dst || !src) return E_POINTER;
    *dst = *src;
    // The assignment above also copied the source's block pointer. Each branch below replaces it,
    // so the two records never share a block.
    dst->pUnk = nullptr;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            // After a failure dst still has the source's GUIDs but owns no block.
            dst->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A length without a pointer, or a pointer without a length, is copied as no format at
        // all.
        dst->pbFormat = nullptr;
        dst->cbFormat = 0;
    }
    return S_OK;
}

AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE* src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (FAILED(copyMediaType(mt, src))) {
        // A failed copy owns no block, so only the record is freed. With a null src the record was
        // never filled in, and deleteMediaType would read an indeterminate pointer.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

namespace {
constexpr int32_t kMaxDimension = 16384;
}

uint32_t dibRowBytes(int32_t width, uint16_t bitCount) {
    switch (bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return 0;
    }
    if (width <= 0 || width > kMaxDimension) return 0;
    // Rounds the row's bits up to whole 32-bit words: width 3 at 24 bits is 72 bits, so 3 words or
    // 12 bytes. The width limit keeps the product far below overflow.
    return ((uint32_t(width) * bitCount + 31) / 32) * 4;
}

uint32_t dibImageSize(const BITMAPINFOHEADER& bih) {
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    const int64_t h = bih.biHeight < 0 ? -int64_t(bih.biHeight) : bih.biHeight;
    if (h == 0 || h > kMaxDimension) return 0;
    return dibRowBytes(bih.biWidth, bih.biBitCount) * uint32_t(h);
}

HRESULT validateVideoInfo(const AM_MEDIA_TYPE& mt) {
    if (!(mt.formattype == FORMAT_VideoInfo)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return VFW_E_INVALIDMEDIATYPE;
    VIDEOINFOHEADER vih;
    // Works on a local copy, so the block needs no particular alignment.
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    const BITMAPINFOHEADER& b = vih.bmiHeader;
    // The header starts at byte 48, so an 88-byte block allows a biSize of exactly 40. The length
    // check above keeps the subtraction from wrapping.
    if (b.biSize < sizeof(BITMAPINFOHEADER) || b.biSize > mt.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader))
        return VFW_E_INVALIDMEDIATYPE;
    if (b.biWidth <= 0 || b.biWidth > kMaxDimension) return VFW_E_INVALIDMEDIATYPE;
    if (b.biHeight == 0 || b.biHeight > kMaxDimension || b.biHeight < -kMaxDimension) return VFW_E_INVALIDMEDIATYPE;
    if (vih.AvgTimePerFrame < 0) return VFW_E_INVALIDMEDIATYPE;
    if (b.biCompression == BI_RGB || b.biCompression == BI_BITFIELDS) {
        const uint32_t need = dibImageSize(b);
        if (need == 0) return VFW_E_INVALIDMEDIATYPE;
        // A zero biSizeImage is accepted for uncompressed images; a nonzero one must cover every
        // padded row.
        if (b.biSizeImage != 0 && b.biSizeImage < need) return VFW_E_INVALIDMEDIATYPE;
    } else {
        // Compressed or YUV: the bit count is the average per pixel; an image larger than
        // 4 bytes a pixel (plus slack for compressed headers) is not a real frame.
        const uint64_t pixels = uint64_t(b.biWidth) * uint64_t(b.biHeight < 0 ? -b.biHeight : b.biHeight);
        if (b.biBitCount == 0 || b.biBitCount > 32) return VFW_E_INVALIDMEDIATYPE;
        // For 640x480 the limit is 307200 * 4 + 1048576 = 2277376 bytes.
        if (uint64_t(b.biSizeImage) > pixels * 4 + (1u << 20)) return VFW_E_INVALIDMEDIATYPE;
    }
    return S_OK;
}

HRESULT validateWaveFormat(const AM_MEDIA_TYPE& mt) {
    if (!(mt.formattype == FORMAT_WaveFormatEx)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2) return VFW_E_INVALIDMEDIATYPE;
    WAVEFORMATEX w{};
    // A 16-byte block leaves cbSize at the zero set above.
    std::memcpy(&w, mt.pbFormat, mt.cbFormat < sizeof w ? mt.cbFormat : sizeof w);
    if (w.nChannels < 1 || w.nChannels > 8) return VFW_E_INVALIDMEDIATYPE;
    if (w.nSamplesPerSec < 8000 || w.nSamplesPerSec > 192000) return VFW_E_INVALIDMEDIATYPE;
    // Other format tags are checked for channel count and sample rate only.
    if (w.wFormatTag == WAVE_FORMAT_PCM) {
        if (w.wBitsPerSample != 8 && w.wBitsPerSample != 16 && w.wBitsPerSample != 24 && w.wBitsPerSample != 32)
            return VFW_E_INVALIDMEDIATYPE;
        if (w.nBlockAlign != w.nChannels * w.wBitsPerSample / 8) return VFW_E_INVALIDMEDIATYPE;
        if (w.nAvgBytesPerSec != w.nSamplesPerSec * w.nBlockAlign) return VFW_E_INVALIDMEDIATYPE;
    }
    return S_OK;
}

GUID rgbSubtypeForBitCount(uint16_t bitCount, bool bitfields565) {
    switch (bitCount) {
        case 1: return MEDIASUBTYPE_RGB1;
        case 4: return MEDIASUBTYPE_RGB4;
        case 8: return MEDIASUBTYPE_RGB8;
        case 16: return bitfields565 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB555;
        case 24: return MEDIASUBTYPE_RGB24;
        case 32: return MEDIASUBTYPE_RGB32;
        default: return GUID_NULL;
    }
}
