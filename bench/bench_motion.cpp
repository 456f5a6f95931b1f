// Cost of the motion level on camera frames: the detector's pass over one 640x480 frame (level
// against the previous frame, which the frame then replaces) for RGB24 and RGB32, measured
// against memcpy of the same frame in the same run, and the SSE2 loop against the plain loop.
//
// The frames are random pictures with a moving patch, and two of them alternate so that every
// pass compares two different frames, as a camera's stream does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filters/detectors/MotionLevel.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Frames {
    explicit Frames(int bytesPerPixel) : size(kWidth * kHeight * bytesPerPixel), bytesPerUnit(bytesPerPixel) {
        std::mt19937 random(7);
        for (auto* f : {&a, &b}) f->resize(size_t(size));
        for (auto& v : a) v = uint8_t(random());
        b = a;
        for (int y = 100; y < 180; ++y)  // an 80x80 patch that changed
            for (int x = 200 * bytesPerPixel; x < 280 * bytesPerPixel; ++x)
                b[size_t(y * kWidth * bytesPerPixel + x)] ^= 0x5A;
        previous = a;
    }
    const uint8_t* next(int64_t i) const { return (i & 1) ? b.data() : a.data(); }

    int32_t size;
    int32_t bytesPerUnit;
    std::vector<uint8_t> a, b, previous;
};

void memcpyFrame(benchmark::State& state) {
    Frames f(int(state.range(0)));
    int64_t i = 0;
    for (auto _ : state) {
        std::memcpy(f.previous.data(), f.next(i++), size_t(f.size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

template <int32_t (*Kernel)(uint8_t*, const uint8_t*, int32_t, int32_t)>
void motionLevel(benchmark::State& state) {
    Frames f(int(state.range(0)));
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Kernel(f.previous.data(), f.next(i++), f.size, f.bytesPerUnit));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK(memcpyFrame)->Name("memcpy")->Arg(3)->Arg(4);
BENCHMARK(motionLevel<motion::motionLevelSimdAndKeep>)->Name("motion_simd")->Arg(3)->Arg(4);
BENCHMARK(motionLevel<motion::motionLevelPlainAndKeep>)->Name("motion_plain")->Arg(3)->Arg(4);

// Keeps the console output and remembers each benchmark's CPU time per frame (CPU time, so that
// other processes on a shared machine do not tilt the ratios).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                timeNs[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> timeNs;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nMotion level per 640x480 frame (level + keeping the frame), CPU time against memcpy of the frame:\n");
    std::printf("  SIMD kernel: %s\n", motion::simdAvailable() ? "SSE2" : "none (plain loop)");
    for (const char* bytes : {"3", "4"}) {
        const double copy = reporter.timeNs["memcpy/" + std::string(bytes)];
        const double simd = reporter.timeNs["motion_simd/" + std::string(bytes)];
        const double plain = reporter.timeNs["motion_plain/" + std::string(bytes)];
        if (copy <= 0 || simd <= 0 || plain <= 0) continue;
        std::printf(
            "  %s: memcpy %8.1f us | SIMD %8.1f us = %.2f x memcpy (goal <= 1.5) | plain %8.1f us = %.2f x memcpy"
            " | SIMD speed-up over plain %.1f x\n",
            bytes[0] == '3' ? "RGB24" : "RGB32", copy / 1000, simd / 1000, simd / copy, plain / 1000, plain / copy,
            plain / simd);
    }
    benchmark::Shutdown();
    return 0;
}
