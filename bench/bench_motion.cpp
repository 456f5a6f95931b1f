// Cost of the motion level on camera frames: the detector's pass over one 640x480 frame (level
// against the previous frame, which the frame then replaces) for RGB24 and RGB32, measured
// against memcpy of the same frame in the same run, for each kernel this CPU can run (AVX2,
// SSE2, plain loop).
//
// The frames are random pictures with a moving patch, and two of them alternate so that every
// pass compares two different frames, as a camera's stream does. memcpy and the kernels work on
// buffers of the same size and layout (two source frames, one previous frame), warmed by the
// benchmark's own first iterations. Unless told otherwise on the command line, every benchmark
// runs five times in random order and the ratios use the median CPU time, so that a burst of load
// from other processes does not land on one side of a ratio only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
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

template <motion::Isa Isa>
void motionLevel(benchmark::State& state) {
    if (!motion::isaSupported(Isa)) {
        state.SkipWithError("this CPU cannot run the kernel");
        return;
    }
    Frames f(int(state.range(0)));
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            motion::motionLevelAndKeepOn(Isa, f.previous.data(), f.next(i++), f.size, f.bytesPerUnit));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK(memcpyFrame)->Name("memcpy")->Arg(3)->Arg(4);
BENCHMARK(motionLevel<motion::Isa::Avx2>)->Name("motion_AVX2")->Arg(3)->Arg(4);
BENCHMARK(motionLevel<motion::Isa::Sse2>)->Name("motion_SSE2")->Arg(3)->Arg(4);
BENCHMARK(motionLevel<motion::Isa::Plain>)->Name("motion_plain")->Arg(3)->Arg(4);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = benchratio::withDefaults(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nMotion level per 640x480 frame (level + keeping the frame), CPU time against memcpy of the frame:\n");
    std::printf("  the detector's kernel on this CPU: %s\n", motion::isaName(motion::bestIsa()));
    for (const char* bytes : {"3", "4"}) {
        const double copy = reporter.timeNs["memcpy/" + std::string(bytes)];
        if (copy <= 0) continue;
        std::printf("  %s: memcpy %7.1f us", bytes[0] == '3' ? "RGB24" : "RGB32", copy / 1000);
        for (const char* kernel : {"AVX2", "SSE2", "plain"}) {
            const double t = reporter.timeNs["motion_" + std::string(kernel) + "/" + bytes];
            if (t > 0) std::printf(" | %s %7.1f us = %5.2f x", kernel, t / 1000, t / copy);
        }
        std::printf("  (goal <= 1.5 x)\n");
    }
    benchmark::Shutdown();
    return 0;
}
