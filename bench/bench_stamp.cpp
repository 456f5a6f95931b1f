// Cost of the video detector's work on one 640x480 RGB24 frame with the time stamp on, as its
// Transform does it now and as it did before, in the same run:
//
//   copied    the way before: the whole frame copied into the kept picture, the stamp drawn
//             there with the font measured and the text laid out by drawText on every frame,
//             and the stamp's rows copied back into the frame (kept here only, to compare);
//   in_place  TStampDrawer drawing into the frame itself, the measured and shaped text kept
//             until the text changes; the snapshot is a reference to the sample (no work here).
//
// Each is measured alone (stamp_*) and after the motion level of the frame (transform_*), which
// is the same on both sides.
//
// The same frame as I420 (i420), as the detector's Transform handles it: the stamp drawn through
// the drawer's 24-bit band (its rows turned to RGB24 and back), and for transform_i420 the frame
// turned into the 24-bit scratch bitmap before its motion level. transform_* analyses every frame
// (the worst case); transform25_* analyses one frame in seven, as the detector does at 25 frames
// a second (one frame per quarter second), and stamps every frame. The text changes every 25 frames, as the clock does
// at 25 frames a second. Unless told otherwise on the command line, every benchmark runs five times in random order and
// the ratios use the median CPU time.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "platform/media/I420Frame.h"
#include "filters/detectors/KavroCCTVVF/StampDrawer.h"
#include "filters/detectors/MotionLevel.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kX = 10, kY = 10;

TStampSettings settings(bool opaque) {
    TStampSettings s;
    s.TextX = kX;
    s.TextY = kY;
    s.FontName = "DejaVu Sans";
    s.FontSize = 20;
    s.TextColor = 0xFFFFFF;
    s.BackColor = opaque ? 0x000000 : TStampDrawer::kTransparentBack;
    s.Caption = "Wejście główne";
    return s;
}

BITMAPINFOHEADER header() {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = dibImageSize(h);
    return h;
}

// The stamp's text of frame i: the clock moves on every 25 frames.
const std::string& textOf(int64_t i) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int s = 0; s < 60; ++s) {
            char clock[32];
            std::snprintf(clock, sizeof clock, "2026-12-14 20:15:%02d  ", s);
            t.push_back(std::string(clock) + settings(true).Caption);
        }
        return t;
    }();
    return texts[size_t((i / 25) % 60)];
}

// The detector's stamp before the drawer: a kept copy of every frame, the stamp drawn on it with
// everything measured afresh, its rows copied back.
class CopiedStamp {
public:
    explicit CopiedStamp(const TStampSettings& s)
        : rowBytes_(dibRowBytes(kWidth, 24)),
          bits_(size_t(rowBytes_) * kHeight),
          image_(bits_.data(), kWidth, kHeight, qsizetype(rowBytes_), QImage::Format_BGR888),
          font_(stampFont(s)),
          text_(stampColor(s.TextColor, QImage::Format_BGR888)),
          back_(stampColor(s.BackColor, QImage::Format_BGR888)),
          opaque_(s.BackColor != TStampDrawer::kTransparentBack) {}

    void transform(BYTE* data, size_t size, const std::string& text) {
        std::memcpy(bits_.data(), data, std::min(size, bits_.size()));
        size_t first = 0, end = 0;
        {
            QPainter painter(&image_);
            painter.setTransform(QTransform(1, 0, 0, -1, 0, kHeight));
            painter.setFont(font_);
            const QFontMetrics metrics(font_);
            const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
            const QRect cell(kX, kY, metrics.horizontalAdvance(s), metrics.height());
            if (opaque_) painter.fillRect(cell, back_);
            painter.setPen(text_);
            painter.drawText(QPoint(kX, kY + metrics.ascent()), s);
            const int margin = std::max(2, metrics.height() / 4);
            const QRect drawn = cell.united(metrics.boundingRect(s).translated(kX, kY + metrics.ascent()))
                                    .adjusted(0, -margin, 0, margin)
                                    .intersected(QRect(0, 0, kWidth, kHeight));
            first = size_t(kHeight - 1 - drawn.bottom()) * rowBytes_;
            end = std::min(size_t(kHeight - drawn.top()) * rowBytes_, bits_.size());
        }
        std::memcpy(data + first, bits_.data() + first, end - first);
    }

private:
    uint32_t rowBytes_;
    std::vector<BYTE> bits_;
    QImage image_;
    QFont font_;
    QColor text_, back_;
    bool opaque_;
};

BITMAPINFOHEADER i420Header() {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 12;
    h.biCompression = makeFourCC('I', '4', '2', '0');
    h.biSizeImage = uint32_t(i420FrameBytes(kWidth, kHeight));
    return h;
}

struct Frames {
    Frames() : size(header().biSizeImage) {
        std::mt19937 random(7);
        frame.resize(size);
        for (auto& v : frame) v = uint8_t(random());
        camera = frame;
        previous = frame;
        yuv.resize(i420FrameBytes(kWidth, kHeight));
        const int stride = int(dibRowBytes(kWidth, 24));
        BYTE* u = yuv.data() + kWidth * kHeight;
        BYTE* v = u + (kWidth / 2) * (kHeight / 2);
        libyuv::RGB24ToI420(frame.data() + size_t(kHeight - 1) * stride, -stride, yuv.data(), kWidth, u, kWidth / 2, v,
                            kWidth / 2, kWidth, kHeight);
        scratch.assign(size, 0);
    }
    size_t size;
    std::vector<uint8_t> camera, frame, previous;
    std::vector<uint8_t> yuv, scratch;  // the frame as I420; the detector's 24-bit scratch bitmap
};

template <bool WithMotion>
void copied(benchmark::State& state) {
    const TStampSettings s = settings(state.range(0) != 0);
    CopiedStamp stamp(s);
    Frames f;
    int64_t i = 0;
    for (auto _ : state) {
        if (WithMotion)
            benchmark::DoNotOptimize(
                motion::motionLevelAndKeepOn(motion::bestIsa(), f.previous.data(), f.frame.data(), int32_t(f.size), 3));
        stamp.transform(f.frame.data(), f.size, textOf(i++));
        benchmark::ClobberMemory();
    }
}

template <bool WithMotion>
void inPlace(benchmark::State& state) {
    const TStampSettings s = settings(state.range(0) != 0);
    TStampDrawer stamp;
    if (stamp.Configure(header(), MEDIASUBTYPE_RGB24, s) != S_OK) {
        state.SkipWithError("no drawable frame");
        return;
    }
    Frames f;
    int64_t i = 0;
    for (auto _ : state) {
        if (WithMotion)
            benchmark::DoNotOptimize(
                motion::motionLevelAndKeepOn(motion::bestIsa(), f.previous.data(), f.frame.data(), int32_t(f.size), 3));
        stamp.Draw(f.frame.data(), f.size, kX, kY, textOf(i++));
        benchmark::ClobberMemory();
    }
}

// Frames analysed: every one (Every 1) or one in Every; the stamp goes on every frame.
template <int Every>
void rgb24Transform(benchmark::State& state) {
    TStampDrawer stamp;
    if (stamp.Configure(header(), MEDIASUBTYPE_RGB24, settings(state.range(0) != 0)) != S_OK) {
        state.SkipWithError("no drawable frame");
        return;
    }
    Frames f;
    int64_t i = 0;
    for (auto _ : state) {
        if (Every > 0 && i % Every == 0)
            benchmark::DoNotOptimize(
                motion::motionLevelAndKeepOn(motion::bestIsa(), f.previous.data(), f.frame.data(), int32_t(f.size), 3));
        stamp.Draw(f.frame.data(), f.size, kX, kY, textOf(i++));
        benchmark::ClobberMemory();
    }
}

template <int Every>
void i420Transform(benchmark::State& state) {
    TStampDrawer stamp;
    if (stamp.Configure(i420Header(), MEDIASUBTYPE_I420, settings(state.range(0) != 0)) != S_OK) {
        state.SkipWithError("no drawable frame");
        return;
    }
    Frames f;
    int64_t i = 0;
    for (auto _ : state) {
        if (Every > 0 && i % Every == 0) {
            i420RowsToRgb24(f.yuv.data(), kWidth, kHeight, 0, kHeight, f.scratch.data());
            benchmark::DoNotOptimize(motion::motionLevelAndKeepOn(motion::bestIsa(), f.previous.data(),
                                                                  f.scratch.data(), int32_t(f.size), 3));
        }
        stamp.Draw(f.yuv.data(), f.yuv.size(), kX, kY, textOf(i++));
        benchmark::ClobberMemory();
    }
}

// Arg: 1 opaque background, 0 transparent.
BENCHMARK(copied<false>)->Name("stamp_copied")->Arg(1)->Arg(0);
BENCHMARK(inPlace<false>)->Name("stamp_in_place")->Arg(1)->Arg(0);
BENCHMARK(copied<true>)->Name("transform_copied")->Arg(1)->Arg(0);
BENCHMARK(inPlace<true>)->Name("transform_in_place")->Arg(1)->Arg(0);
BENCHMARK(i420Transform<0>)->Name("stamp_i420")->Arg(1)->Arg(0);
BENCHMARK(i420Transform<1>)->Name("transform_i420")->Arg(1)->Arg(0);
BENCHMARK(rgb24Transform<7>)->Name("transform25_in_place")->Arg(1)->Arg(0);
BENCHMARK(i420Transform<7>)->Name("transform25_i420")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    // The stamp's font needs a QGuiApplication; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    std::vector<char*> args = benchratio::withDefaults(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nVideo detector, one 640x480 RGB24 frame with the stamp on (CPU time, median), before / now:\n");
    for (const char* part : {"stamp", "transform"}) {
        for (const char* back : {"1", "0"}) {
            const double before = reporter.timeNs[std::string(part) + "_copied/" + back];
            const double now = reporter.timeNs[std::string(part) + "_in_place/" + back];
            if (before <= 0 || now <= 0) continue;
            std::printf("  %-9s %-11s copied %7.1f us | in place %7.1f us = %5.2f x faster\n", part,
                        back[0] == '1' ? "opaque" : "transparent", before / 1000, now / 1000, before / now);
        }
    }
    std::printf("\nVideo detector, the same 640x480 frame as I420 (CPU time, median), RGB24 / I420:\n");
    for (const char* part : {"stamp", "transform", "transform25"}) {
        for (const char* back : {"1", "0"}) {
            const double rgb = reporter.timeNs[std::string(part) + "_in_place/" + back];
            const double yuv = reporter.timeNs[std::string(part) + "_i420/" + back];
            if (rgb <= 0 || yuv <= 0) continue;
            std::printf("  %-11s %-11s rgb24 %7.1f us | i420 %7.1f us = i420 costs %5.2f x rgb24\n", part,
                        back[0] == '1' ? "opaque" : "transparent", rgb / 1000, yuv / 1000, yuv / rgb);
        }
    }
    benchmark::Shutdown();
    return 0;
}
