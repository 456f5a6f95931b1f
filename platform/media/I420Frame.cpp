/*
 * Checks I420 type headers and converts bands of rows between I420 frames and bottom-up RGB24
 * bitmaps through libyuv. Both conversions first validate the band, then locate its rows in the
 * three planes, and hand libyuv a negative stride to flip the bitmap. The frame pointer addresses
 * the whole picture, while the bitmap pointer addresses the band alone. Nothing is allocated or
 * kept between calls.
 */
#include "I420Frame.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdlib>

namespace {

// The planes' rows from `first` on (first even).
struct Planes {
    // For a 4x4 frame with first = 2, luma is 16 bytes and a chroma plane 4, so y starts at byte
    // 8, u at 18 and v at 22.
    Planes(BYTE* frame, int width, int height, int first) {
        const size_t luma = size_t(width) * size_t(height);
        const size_t chromaRow = size_t(width / 2);
        const size_t chromaPlane = chromaRow * size_t(height / 2);
        y = frame + size_t(first) * size_t(width);
        u = frame + luma + size_t(first / 2) * chromaRow;
        v = frame + luma + chromaPlane + size_t(first / 2) * chromaRow;
    }
    BYTE *y, *u, *v;
};

// Even values keep each 2x2 chroma block whole. Comparing rows with height - first avoids
// overflowing first + rows.
bool validRows(int width, int height, int first, int rows) {
    return width > 0 && width % 2 == 0 && height > 0 && height % 2 == 0 && first >= 0 && first % 2 == 0 && rows > 0 &&
           rows % 2 == 0 && rows <= height - first;
}

}  // namespace

bool isI420Frame(const GUID& subtype, const BITMAPINFOHEADER& header) {
    if (subtype != MEDIASUBTYPE_I420) return false;
    const int64_t width = header.biWidth, height = std::llabs(header.biHeight);
    if (header.biBitCount != 12 || header.biCompression != makeFourCC('I', '4', '2', '0')) return false;
    if (width <= 0 || height <= 0 || width % 2 || height % 2) return false;
    // Computed in 64 bits so that large header dimensions cannot wrap.
    return header.biSizeImage >= uint64_t(width) * uint64_t(height) * 3 / 2;
}

size_t i420FrameBytes(int width, int height) { return size_t(width) * size_t(height) * 3 / 2; }

BITMAPINFOHEADER rgb24HeaderOf(const BITMAPINFOHEADER& i420) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = i420.biWidth;
    h.biHeight = std::abs(i420.biHeight);
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = dibImageSize(h);
    return h;
}

bool i420RowsToRgb24(const BYTE* frame, int width, int height, int first, int rows, BYTE* dib) {
    if (!frame || !dib || !validRows(width, height, first, rows)) return false;
    // The cast only lets Planes serve both directions; the frame is just read here.
    const Planes p(const_cast<BYTE*>(frame), width, height, first);
    const int stride = int(dibRowBytes(width, 24));
    // Bottom-up: the first row goes to the last row of the bitmap, rows going up from there.
    return libyuv::I420ToRGB24(p.y, width, p.u, width / 2, p.v, width / 2, dib + size_t(rows - 1) * size_t(stride),
                               -stride, width, rows) == 0;
}

bool rgb24RowsToI420(const BYTE* dib, int width, int height, int first, int rows, BYTE* frame) {
    if (!frame || !dib || !validRows(width, height, first, rows)) return false;
    const Planes p(frame, width, height, first);
    const int stride = int(dibRowBytes(width, 24));
    return libyuv::RGB24ToI420(dib + size_t(rows - 1) * size_t(stride), -stride, p.y, width, p.u, width / 2, p.v,
                               width / 2, width, rows) == 0;
}
