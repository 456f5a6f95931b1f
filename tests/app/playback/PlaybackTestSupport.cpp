#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cmath>
#include <vector>

#include "app/capture/uKvAsfBase.h"
#include "app/capture/uKvRecordingName.h"
#include "platform/media/filters/TestPattern.h"
#include "platform/wm/VideoClipWriter.h"
#include "tests/platform/wm/WmTestSupport.h"

namespace pbtest {

namespace {

uint64_t localFileTime(const QDateTime& t) {
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return uint64_t(epoch.msecsTo(QDateTime(t.date(), t.time(), Qt::UTC))) * 10000;
}

}  // namespace

QDateTime local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

std::string makeRecording(const std::string& folder, const RecordingPlan& plan) {
    const std::string path = joinRecordingPath(folder, recordingStem(plan.camera, plan.start) + ".wmv");
    TestPatternGenerator pattern(kW, kH, true);
    VideoClipFormat clip;
    clip.width = kW;
    clip.height = kH;
    clip.framesPerSecond = kFps;
    clip.frames = std::max(1, int(std::lround(plan.seconds * kFps))) + 1;  // the last frame ends the length
    clip.keyFrameSpacingSeconds = 2;
    const HRESULT h = writeVideoClip(
        path, clip, [&](int i, BYTE* yuyv, size_t size) { pattern.renderYuyv(uint64_t(i), yuyv, size); });
    EXPECT_EQ(h, S_OK) << path;
    if (plan.stamp) {
        EXPECT_EQ(stampRecording(path, "t", "d", localFileTime(plan.start)), S_OK) << path;
    }
    const int64_t startMs = plan.startInstantMs >= 0 ? plan.startInstantMs : plan.start.toMSecsSinceEpoch();
    const int64_t endMs = startMs + int64_t(plan.seconds * 1000);
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(endMs / 1000);
    times[0].tv_usec = times[1].tv_usec = suseconds_t((endMs % 1000) * 1000);
    EXPECT_EQ(utimes(path.c_str(), times), 0);
    return path;
}

namespace {

QImage pictureOf(IBasicVideo* video) {
    long size = 0;
    if (FAILED(video->GetCurrentImage(&size, nullptr)) || size <= long(sizeof(BITMAPINFOHEADER))) return {};
    std::vector<uint8_t> dib(static_cast<size_t>(size));
    if (FAILED(video->GetCurrentImage(&size, reinterpret_cast<long*>(dib.data())))) return {};
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    const int bytes = h.biBitCount / 8;
    if (bytes != 3 && bytes != 4) return {};
    const int w = h.biWidth, ht = std::abs(h.biHeight);
    const int stride = ((w * bytes) + 3) & ~3;
    QImage image(w, ht, QImage::Format_RGB32);
    for (int y = 0; y < ht; ++y) {
        const uint8_t* row = dib.data() + sizeof h + size_t(h.biHeight > 0 ? ht - 1 - y : y) * size_t(stride);
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(row[x * bytes + 2], row[x * bytes + 1], row[x * bytes]));
    }
    return image;
}

}  // namespace

QImage shownPicture(TKvAsfBase* object) {
    ComPtr<IBasicVideo> video;
    if (FAILED(object->Graph().as(video))) return {};
    return pictureOf(video.get());
}

QImage shownPicture(IBaseFilter* renderer) {
    ComPtr<IBasicVideo> video;
    if (!renderer || FAILED(renderer->QueryInterface(IID_IBasicVideo, video.putVoid())) || !video) return {};
    return pictureOf(video.get());
}

QImage decodedFrame(const std::string& file, double seconds) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    const std::string raw = runCommand(std::string("timeout 60 ffmpeg -v error -ss ") + at + " -i " + shellQuote(file) +
                                       " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
    if (raw.size() != size_t(kW) * kH * 4) return {};
    QImage image(reinterpret_cast<const uchar*>(raw.data()), kW, kH, QImage::Format_RGB32);
    return image.copy();
}

double pictureDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (double(a.width()) * a.height() * 3);
}

int frameNumber(const QImage& picture) {
    if (picture.isNull() || picture.size() != QSize(kW, kH)) return -1;
    // The counter strip of the moving test pattern: 16 cells, least significant bit on the left.
    const int stripTop = kH - std::max(kH / 8, 1), y = stripTop + (kH - stripTop) / 2, cell = (kW / 16) & ~1;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (qGray(picture.pixel(bit * cell + cell / 2, y)) > 140) number |= 1 << bit;
    return number;
}

std::string frameMismatch(const QImage& picture, const std::string& file, double seconds) {
    if (picture.isNull()) return "no picture shown";
    // The frame whose span holds the time: frame i spans [i / fps, (i + 1) / fps).
    const int index = int(std::floor(seconds * kFps + 1e-6));
    const int shown = frameNumber(picture);
    const int decoded = frameNumber(decodedFrame(file, double(index) / kFps));
    if (shown == decoded && decoded == index) return {};
    return "shown frame " + std::to_string(shown) + ", ffmpeg's frame at " + std::to_string(double(index) / kFps) +
           " s is " + std::to_string(decoded) + ", expected " + std::to_string(index);
}

}  // namespace pbtest
