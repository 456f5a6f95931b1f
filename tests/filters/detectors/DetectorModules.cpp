/*
 * Supplies the detector filter tests with registered modules, filters and pins taken from them,
 * and video types with matching frame buffers. SetUp has to register the modules before
 * createFilter can find a class. On the picture side a test starts from an I420 type, whose width
 * and height size the buffers made for it. The pattern is painted as a bottom-up RGB24 bitmap and
 * then converted, so painting and both conversions must agree on row order and padding.
 */
#include "DetectorModules.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdlib>

void DetectorModules::SetUp() {
    ASSERT_EQ(registerModule(KAVRO_VF_MODULE_PATH), S_OK) << lastModuleError();
    ASSERT_EQ(registerModule(KAVRO_AF_MODULE_PATH), S_OK) << lastModuleError();
}

ComPtr<IBaseFilter> DetectorModules::createFilter(REFCLSID clsid) {
    ComPtr<IBaseFilter> filter;
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a failure is
    // only recorded here and the caller has to check the pointer before using it.
    EXPECT_EQ(createInstance(clsid, filter), S_OK);
    return filter;
}

ComPtr<IPin> DetectorModules::pin(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> p;
    EXPECT_EQ(filter->FindPin(name, p.put()), S_OK) << name;
    return p;
}

namespace testframes {

std::vector<BYTE> uniform(const CMediaType& type, BYTE value) {
    return std::vector<BYTE>(type.videoInfo()->bmiHeader.biSizeImage, value);
}

CMediaType i420(int32_t width, int32_t height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 12;
    h.biCompression = makeFourCC('I', '4', '2', '0');
    h.biSizeImage = uint32_t(width) * uint32_t(height) * 3 / 2;
    return makeVideoType(MEDIASUBTYPE_I420, h);
}

CMediaType rgb24Of(const CMediaType& i420Type) {
    const BITMAPINFOHEADER& h = i420Type.videoInfo()->bmiHeader;
    return makeRgbVideoType(h.biWidth, std::abs(h.biHeight), 24);
}

namespace {

int widthOf(const CMediaType& type) { return type.videoInfo()->bmiHeader.biWidth; }
int heightOf(const CMediaType& type) { return std::abs(type.videoInfo()->bmiHeader.biHeight); }

}  // namespace

std::vector<BYTE> i420ToRgb24(const CMediaType& type, const std::vector<BYTE>& frame) {
    const int w = widthOf(type), h = heightOf(type);
    const int stride = int(dibRowBytes(w, 24));
    std::vector<BYTE> bitmap(size_t(stride) * size_t(h), 0);
    const BYTE* u = frame.data() + w * h;
    // Both dimensions must be even for the planes to meet exactly: at 64x48, u starts at byte
    // 3072, v at 3840, and the frame ends at 4608.
    const BYTE* v = u + (w / 2) * (h / 2);
    // Starting at the last stored row with a negative stride puts the picture's top row at the end
    // of the bitmap, as bottom-up order needs.
    libyuv::I420ToRGB24(frame.data(), w, u, w / 2, v, w / 2, bitmap.data() + size_t(h - 1) * stride, -stride, w, h);
    return bitmap;
}

std::vector<BYTE> rgb24ToI420(const CMediaType& type, const std::vector<BYTE>& bitmap) {
    const int w = widthOf(type), h = heightOf(type);
    const int stride = int(dibRowBytes(w, 24));
    std::vector<BYTE> frame(size_t(w) * h * 3 / 2);
    BYTE* u = frame.data() + w * h;
    BYTE* v = u + (w / 2) * (h / 2);
    libyuv::RGB24ToI420(bitmap.data() + size_t(h - 1) * stride, -stride, frame.data(), w, u, w / 2, v, w / 2, w, h);
    return frame;
}

std::vector<BYTE> i420Pattern(const CMediaType& type, int seed, int x, int y) {
    const int w = widthOf(type), h = heightOf(type);
    const int stride = int(dibRowBytes(w, 24));
    std::vector<BYTE> bitmap(size_t(stride) * size_t(h), 0);
    for (int row = 0; row < h; ++row) {
        BYTE* p = bitmap.data() + size_t(h - 1 - row) * stride;  // bottom-up
        for (int col = 0; col < w; ++col) {
            const bool square = col >= x && col < x + 8 && row >= y && row < y + 8;
            // Bytes are in blue, green, red order. The seed shifts blue and green inside the
            // square while red stays 200, and values outside 0 to 255 wrap.
            p[3 * col + 0] = BYTE(square ? 230 - seed * 20 : (col * 3 + seed * 40) & 0xFF);
            p[3 * col + 1] = BYTE(square ? 30 + seed * 10 : (row * 5 + col + seed * 17) & 0xFF);
            p[3 * col + 2] = BYTE(square ? 200 : (255 - row * 2 + seed * 9) & 0xFF);
        }
    }
    return rgb24ToI420(type, bitmap);
}

}  // namespace testframes
