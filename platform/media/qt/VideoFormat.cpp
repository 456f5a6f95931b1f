/*
 * Turns a connected media type into a VideoFormat and writes frames of that format as packed DIBs.
 * Acceptance goes through one entry point, which sends I420 to its own check and compares RGB
 * types with a small table; both paths end in the same normalised header. The DIB functions rely
 * on that header, above all on its image size, so they are meant for formats accepted here.
 * packedDibSize and writePackedDib must agree on the layout, because the first sizes the buffer
 * the second fills.
 */
#include "VideoFormat.h"

#include <cstring>

#include "platform/media/I420Frame.h"

namespace {

struct RgbKind {
    const GUID* subtype;
    uint16_t bitCount;
    uint32_t masks[3];  // red, green, blue as BI_BITFIELDS would state them
};

// The 24-bit entry has no masks because BI_BITFIELDS is refused for it before any masks are
// compared.
const RgbKind kKinds[] = {
    {&MEDIASUBTYPE_RGB32, 32, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_RGB24, 24, {0, 0, 0}},
    {&MEDIASUBTYPE_RGB565, 16, {0xF800, 0x07E0, 0x001F}},
    {&MEDIASUBTYPE_RGB555, 16, {0x7C00, 0x03E0, 0x001F}},
};

const RgbKind* kindOf(REFGUID subtype) {
    for (const RgbKind& k : kKinds)
        if (*k.subtype == subtype) return &k;
    return nullptr;
}

// The format of an accepted type: its header with the 40-byte size, the image size given and no
// colour table.
VideoFormat accepted(const AM_MEDIA_TYPE& mt, const VIDEOINFOHEADER& vih, uint32_t imageSize) {
    VideoFormat format;
    format.subtype = mt.subtype;
    format.header = vih.bmiHeader;
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biSizeImage = imageSize;
    format.header.biClrUsed = 0;
    format.header.biClrImportant = 0;
    format.avgTimePerFrame = vih.AvgTimePerFrame;
    return format;
}

HRESULT i420FormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat* format) {
    HRESULT hr = validateVideoInfo(mt);
    if (FAILED(hr)) return hr;
    VIDEOINFOHEADER vih;
    // Copied out rather than read through a cast, as the format block is plain bytes;
    // validateVideoInfo has to pass first.
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    BITMAPINFOHEADER b = vih.bmiHeader;
    if (b.biBitCount != 12 || b.biCompression != makeFourCC('I', '4', '2', '0')) return VFW_E_TYPE_NOT_ACCEPTED;
    const uint32_t w = uint32_t(b.biWidth), h = uint32_t(b.biHeight < 0 ? -b.biHeight : b.biHeight);
    if (w % 2 != 0 || h % 2 != 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // Even sides make this exact: 640x480 gives 307200 bytes of Y and twice 76800 of chroma,
    // 460800 in all. A stated size of 0 is let through, and a larger one is replaced by this
    // value.
    const uint32_t size = w * h * 3 / 2;
    if (b.biSizeImage != 0 && b.biSizeImage < size) return VFW_E_INVALIDMEDIATYPE;
    if (format) *format = accepted(mt, vih, size);
    return S_OK;
}

}  // namespace

HRESULT videoFormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat* format) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt.subtype == MEDIASUBTYPE_I420) return i420FormatFromMediaType(mt, format);
    const RgbKind* kind = kindOf(mt.subtype);
    if (!kind) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = validateVideoInfo(mt);
    if (FAILED(hr)) return hr;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    BITMAPINFOHEADER b = vih.bmiHeader;
    if (b.biBitCount != kind->bitCount) return VFW_E_TYPE_NOT_ACCEPTED;
    if (b.biCompression == BI_BITFIELDS) {
        // The masks follow the header (the VIDEOINFO layout); only the subtype's own are drawn.
        if (kind->bitCount == 24 || mt.cbFormat < sizeof(VIDEOINFOHEADER) + sizeof kind->masks)
            return VFW_E_INVALIDMEDIATYPE;
        uint32_t masks[3];
        std::memcpy(masks, mt.pbFormat + sizeof(VIDEOINFOHEADER), sizeof masks);
        // An RGB565 type that carries the 5-5-5 masks is turned down here, although its bit count
        // fits.
        if (std::memcmp(masks, kind->masks, sizeof masks) != 0) return VFW_E_TYPE_NOT_ACCEPTED;
    } else if (b.biCompression != BI_RGB) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The image size is computed from the header, so the biSizeImage the source stated is not
    // carried over.
    if (format) *format = accepted(mt, vih, dibImageSize(b));
    return S_OK;
}

uint32_t packedDibSize(const VideoFormat& format) {
    if (format.isI420()) return uint32_t(sizeof(BITMAPINFOHEADER)) + rgb24HeaderOf(format.header).biSizeImage;
    const bool masks = format.subtype == MEDIASUBTYPE_RGB565;
    // For 320x240 RGB565 this is 40 + 12 + 153600 = 153652 bytes.
    return uint32_t(sizeof(BITMAPINFOHEADER)) + (masks ? 12u : 0u) + format.imageSize();
}

void writePackedDib(const VideoFormat& format, const uint8_t* pixels, uint8_t* out) {
    if (format.isI420()) {
        const BITMAPINFOHEADER h = rgb24HeaderOf(format.header);
        std::memcpy(out, &h, sizeof h);
        // DIB rows are padded to four bytes: a width of 6 has 18 bytes of pixels in a row of 20.
        // The area is cleared before the conversion, since clearing it afterwards would wipe the
        // picture.
        if (dibRowBytes(h.biWidth, 24) != uint32_t(h.biWidth) * 3)
            std::memset(out + sizeof h, 0, h.biSizeImage);  // the rows' padding
        i420RowsToRgb24(pixels, format.width(), format.height(), 0, format.height(), out + sizeof h);
        return;
    }
    BITMAPINFOHEADER h = format.header;
    uint8_t* p = out + sizeof h;
    if (format.subtype == MEDIASUBTYPE_RGB565) {
        h.biCompression = BI_BITFIELDS;
        std::memcpy(p, kindOf(MEDIASUBTYPE_RGB565)->masks, 12);
        p += 12;
    } else {
        // A type connected with BI_BITFIELDS is written as BI_RGB, because no masks follow the
        // header in this branch.
        h.biCompression = BI_RGB;
    }
    // The header goes out last, once its compression is settled; `p` already points past it and
    // past any masks.
    std::memcpy(out, &h, sizeof h);
    std::memcpy(p, pixels, format.imageSize());
}
