/*
 * Builds synthetic frames in memory, compares colours with a tolerance and waits for results while
 * Qt events run. A type from rgbType goes to twoColourFrame, which fills the picture row by row
 * and has writePixel encode each pixel for the subtype. For I420 it calls itself for an RGB24
 * frame and lets libyuv convert that.
 */
#include "VideoRendererTestSupport.h"

#include <libyuv/convert.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>

namespace rendertest {

namespace {

void writePixel(const GUID& subtype, uint8_t* p, QColor c) {
    const int r = c.red(), g = c.green(), b = c.blue();
    if (subtype == MEDIASUBTYPE_RGB32) {
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 0;
    } else if (subtype == MEDIASUBTYPE_RGB24) {
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    } else {
        // Any subtype not matched above is written as 5-5-5. Full red gives 0xF800 in 5-6-5 but
        // 0x7C00 here.
        const bool is565 = subtype == MEDIASUBTYPE_RGB565;
        const uint16_t v = is565 ? uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                                 : uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        std::memcpy(p, &v, 2);
    }
}

}  // namespace

CMediaType rgbType(const GUID& subtype, int32_t width, int32_t height) {
    CMediaType mt;
    makeVideoMediaType(subtype, width, height < 0 ? -height : height, 400000, &mt);
    // The sign of biHeight carries the row order, so it is put back after the type was built from
    // the positive height.
    mt.videoInfo()->bmiHeader.biHeight = height;
    return mt;
}

std::vector<uint8_t> twoColourFrame(const CMediaType& mt) { return twoColourFrame(mt, Qt::red, Qt::blue); }

std::vector<uint8_t> twoColourFrame(const CMediaType& mt, QColor top, QColor bottom) {
    const BITMAPINFOHEADER& h = mt.videoInfo()->bmiHeader;
    if (mt.subtype == MEDIASUBTYPE_I420) {
        const int w = h.biWidth, height = std::abs(h.biHeight);
        const std::vector<uint8_t> rgb = twoColourFrame(rgbType(MEDIASUBTYPE_RGB24, w, -height), top, bottom);
        // One full-size plane and two quarter-size ones: 320x240 takes 76800 + 2 * 19200 = 115200
        // bytes. Width and height must be even, since the chroma planes are sized by w / 2 and
        // height / 2.
        std::vector<uint8_t> frame(size_t(w) * size_t(height) * 3 / 2);
        uint8_t* y = frame.data();
        uint8_t* u = y + size_t(w) * size_t(height);
        uint8_t* v = u + size_t(w / 2) * size_t(height / 2);
        libyuv::RGB24ToI420(rgb.data(), int(dibRowBytes(w, 24)), y, w, u, w / 2, v, w / 2, w, height);
        return frame;
    }
    const int height = std::abs(h.biHeight);
    const uint32_t stride = dibRowBytes(h.biWidth, h.biBitCount);
    const int bytes = h.biBitCount / 8;
    std::vector<uint8_t> frame(stride * uint32_t(height));
    for (int y = 0; y < height; ++y) {
        // A positive height means bottom-up rows: with 4 rows, picture row 0 lands in memory row
        // 3.
        const int memoryRow = h.biHeight > 0 ? height - 1 - y : y;
        for (int x = 0; x < h.biWidth; ++x)
            writePixel(mt.subtype, frame.data() + memoryRow * stride + x * bytes, y < height / 2 ? top : bottom);
    }
    return frame;
}

bool near(QColor c, QColor expected) {
    // Dropping three low bits turns 255 into 248, a difference of 7, which 8 still accepts.
    return std::abs(c.red() - expected.red()) <= 8 && std::abs(c.green() - expected.green()) <= 8 &&
           std::abs(c.blue() - expected.blue()) <= 8;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Looked at only after done() failed, so a condition that already holds succeeds even with
        // a timeout of 0.
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace rendertest
