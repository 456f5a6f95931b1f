/*
 * Turns the first JPEG in a run of bytes into a picture through one TurboJPEG handle. Decoding
 * finds the FF D8 marker, reads the header and checks the size before any pixel memory is sized.
 * One of three paths follows: 24-bit decoding, 24-bit decoding with a conversion to I420, or the
 * JPEG's own planes decoded directly and rescaled. Each path writes into the destination it was
 * given when layout and size already match, else into a new picture moved there at the end.
 */
#include "JpegPicture.h"

#include <turbojpeg.h>

#include <cstring>
#include <utility>

#include "PictureLayout.h"

namespace {

std::string tjError(void* handle) { return tjGetErrorStr2(static_cast<tjhandle>(handle)); }

void checkSize(int32_t width, int32_t height) {
    // The product is taken in 64 bits and limited separately from the sides: 8192x8192 is exactly
    // 67108864 pixels and passes, while 16384x16384 has permitted sides but is refused.
    if (width <= 0 || height <= 0 || width > kJpegMaxSide || height > kJpegMaxSide ||
        uint64_t(width) * uint64_t(height) > kJpegMaxPixels)
        throw EJpegError("Nieprawidłowy rozmiar obrazu JPEG (" + std::to_string(width) + "x" + std::to_string(height) +
                         ").");
}

// The caller's memory when it holds an I420 picture of this size (the usual case of a stream),
// else `fresh`, sized.
TBitmap24* i420Target(TBitmap24& out, TBitmap24& fresh, int32_t w, int32_t h) {
    if (out.layout == TPictureLayout::I420 && out.width == w && out.height == h &&
        out.pixels.size() == TBitmap24::i420SizeFor(w, h))
        return &out;
    fresh.resizeI420(w, h);
    return &fresh;
}

}  // namespace

// The search length leaves out the last byte, so a hit can be followed by a read of data[at + 1].
// It resumes one byte after a miss: in FF FF D8 the first FF fails and offset 1 is returned.
size_t findJpegStart(const uint8_t* data, size_t size, size_t from) {
    if (size < 2) return size;
    for (size_t i = from; i + 1 < size;) {
        const void* hit = std::memchr(data + i, 0xFF, size - 1 - i);
        if (!hit) return size;
        const size_t at = size_t(static_cast<const uint8_t*>(hit) - data);
        if (data[at + 1] == 0xD8) return at;
        i = at + 1;
    }
    return size;
}

// A failed initialisation leaves a null handle without throwing; readSize raises the error, which
// covers decode too because it calls readSize first.
TJpegDecoder::TJpegDecoder() : handle_(tjInitDecompress()) {}

TJpegDecoder::~TJpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

void TJpegDecoder::readSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (!handle_) throw EJpegError("Nie można uruchomić dekodera JPEG.");
    const size_t start = findJpegStart(data, size);
    if (start >= size) throw EJpegError("Brak obrazu JPEG w odebranych danych.");
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(static_cast<tjhandle>(handle_), data + start, static_cast<unsigned long>(size - start), &w,
                            &h, &subsampling, &colorspace) != 0)
        throw EJpegError("Błąd odczytu nagłówka JPEG: " + tjError(handle_));
    checkSize(w, h);
    *width = w;
    *height = h;
}

void TJpegDecoder::decode(const uint8_t* data, size_t size, TBitmap24& out, TPictureLayout layout) {
    int32_t w = 0, h = 0;
    readSize(data, size, &w, &h);
    const size_t start = findJpegStart(data, size);
    const uint8_t* jpeg = data + start;
    const size_t length = size - start;
    if (layout != TPictureLayout::I420 || !TBitmap24::i420Fits(w, h)) {
        decodeRgb24(jpeg, length, w, h, out);
        return;
    }
    int subsampling = 0, colorspace = 0, jw = 0, jh = 0;
    // The header is read again for the subsampling and colour space, which readSize does not hand
    // out.
    tjDecompressHeader3(static_cast<tjhandle>(handle_), jpeg, static_cast<unsigned long>(length), &jw, &jh,
                        &subsampling, &colorspace);
    if (subsampling != TJSAMP_420 || colorspace != TJCS_YCbCr) {
        // Other subsamplings: 24-bit pixels converted by libyuv.
        decodeRgb24(jpeg, length, w, h, scratch_);
        TBitmap24 fresh;
        TBitmap24* target = i420Target(out, fresh, w, h);
        rgb24ToI420(scratch_, target->pixels.data());
        if (target == &fresh) out = std::move(fresh);
        return;
    }
    // 4:2:0: the JPEG's own planes, full range, straight into the picture's planes.
    TBitmap24 fresh;
    TBitmap24* target = i420Target(out, fresh, w, h);
    unsigned char* planes[3] = {target->planeY(), target->planeU(), target->planeV()};
    // Chroma rows are half as wide and follow each other without padding: a width of 1920 gives
    // strides 1920, 960 and 960.
    int strides[3] = {w, w / 2, w / 2};
    if (tjDecompressToYUVPlanes(static_cast<tjhandle>(handle_), jpeg, static_cast<unsigned long>(length), planes, w,
                                strides, h, TJFLAG_STOPONWARNING) != 0)
        throw EJpegError("Błąd dekodowania JPEG: " + tjError(handle_));
    // Must run once, after decoding: it rescales in place, so a second pass would compress the
    // range again.
    i420FullToLimitedRange(*target);
    if (target == &fresh) out = std::move(fresh);
}

void TJpegDecoder::decodeRgb24(const uint8_t* jpeg, size_t length, int32_t w, int32_t h, TBitmap24& out) {
    const size_t stride = TBitmap24::strideFor(w);
    // Reuse the caller's memory when the size is unchanged (the usual case of a stream).
    TBitmap24 fresh;
    TBitmap24* target = &out;
    if (out.layout != TPictureLayout::Rgb24 || out.width != w || out.height != h ||
        out.pixels.size() != stride * size_t(h)) {
        fresh.resize(w, h);
        target = &fresh;
    }
    // BGR order, bottom-up rows and the padded stride match the 24-bit layout. Stopping on
    // warnings turns a truncated picture into an error instead of a partly filled one.
    if (tjDecompress2(static_cast<tjhandle>(handle_), jpeg, static_cast<unsigned long>(length), target->pixels.data(),
                      w, int(stride), h, TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING) != 0)
        throw EJpegError("Błąd dekodowania JPEG: " + tjError(handle_));
    if (target == &fresh) out = std::move(fresh);
}
