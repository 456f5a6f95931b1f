/*
 * Turns one compressed JPEG frame into padded DIB rows, using a TurboJPEG handle that is kept from
 * frame to frame. decode first runs readSize, so the header is parsed and the size compared with
 * the expected one before pixels are written. When TurboJPEG reports an error in either step, the
 * handle is replaced.
 */
#include "JpegFrameDecoder.h"

#include <turbojpeg.h>

namespace {

bool sizeAcceptable(int w, int h) {
    // The area limit is tighter than the side limit: 16384 x 4096 just passes, 16384 x 16384 does
    // not.
    return w > 0 && h > 0 && w <= JpegFrameDecoder::kMaxDimension && h <= JpegFrameDecoder::kMaxDimension &&
           int64_t(w) * h <= JpegFrameDecoder::kMaxPixels;
}

int bytesPerPixel(JpegFrameDecoder::Output f) { return f == JpegFrameDecoder::Output::Bgr24 ? 3 : 4; }

}  // namespace

JpegFrameDecoder::JpegFrameDecoder() : handle_(tjInitDecompress()) {}

JpegFrameDecoder::~JpegFrameDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

// A decode that failed half-way leaves the handle in the middle of a frame, and the next frame's
// header would then be refused too; a fresh handle keeps one bad frame from costing two.
void JpegFrameDecoder::resetHandle() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
    // This may leave handle_ null; the next readSize then returns E_OUTOFMEMORY.
    handle_ = tjInitDecompress();
}

size_t JpegFrameDecoder::imageSize(Output format, int width, int height) {
    if (!sizeAcceptable(width, height)) return 0;
    // Rounds the row up to a multiple of 4: 5 pixels of Bgr24 take 15 bytes and become 16.
    const size_t row = (size_t(width) * bytesPerPixel(format) + 3) & ~size_t(3);
    return row * size_t(height);
}

HRESULT JpegFrameDecoder::readSize(const uint8_t* data, size_t size, int* width, int* height) {
    if (!width || !height) return E_POINTER;
    if (!handle_) return E_OUTOFMEMORY;
    if (!data || size < 4) return VFW_E_INVALID_FILE_FORMAT;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(static_cast<tjhandle>(handle_), data, static_cast<unsigned long>(size), &w, &h,
                            &subsampling, &colourspace) != 0) {
        resetHandle();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // A tables-only stream succeeds without a size: it is not a frame.
    if (w == 0 && h == 0) return VFW_E_INVALID_FILE_FORMAT;
    if (!sizeAcceptable(w, h)) return VFW_E_INVALIDMEDIATYPE;
    *width = w;
    *height = h;
    return S_OK;
}

HRESULT JpegFrameDecoder::decode(const uint8_t* data, size_t size, Output format, int width, int height, bool bottomUp,
                                 uint8_t* dst, size_t dstSize) {
    if (!dst) return E_POINTER;
    int w = 0, h = 0;
    if (HRESULT r = readSize(data, size, &w, &h); FAILED(r)) return r;
    if (w != width || h != height) return VFW_E_TYPE_NOT_ACCEPTED;
    const size_t need = imageSize(format, width, height);
    if (need == 0) return VFW_E_INVALIDMEDIATYPE;
    if (dstSize < need) return VFW_E_BUFFER_OVERFLOW;
    // Recovers the padded row length exactly, since need is row times height: 32 bytes over 2 rows
    // give 16. The zero check above also rules out a zero height.
    const int pitch = int(need / size_t(height));
    // TurboJPEG fills the alpha byte of TJPF_BGRA with 0xFF, whereas it leaves the spare byte of
    // TJPF_BGRX undefined.
    const int pixelFormat = format == Output::Bgr24 ? TJPF_BGR : TJPF_BGRA;
    const int flags = TJFLAG_STOPONWARNING | (bottomUp ? TJFLAG_BOTTOMUP : 0);
    if (tjDecompress2(static_cast<tjhandle>(handle_), data, static_cast<unsigned long>(size), dst, width, pitch, height,
                      pixelFormat, flags) != 0) {
        resetHandle();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return S_OK;
}
