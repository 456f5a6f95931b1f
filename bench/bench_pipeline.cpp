// The live video path against its core work: the moving test pattern (YUYV 640x480) through the
// Color Space Converter into a Null Renderer (RGB32) in a real filter graph without a clock,
// against libswscale alone converting the same YUYV frames to RGB32. The ratio of the two per-frame
// times is what the media layer costs on top of the conversion itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/com/ComRuntime.h"
#include "platform/media/BaseRenderer.h"
#include "platform/media/filters/FrameConverter.h"
#include "platform/media/filters/TestPattern.h"
#include "platform/media/filters/TestPatternSource.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr long kFramesPerRun = 300;
// The source cycles through two buffers of its allocator, so the reference cycles through two
// frames as well: both then read input of the same cache warmth.
constexpr int kDistinctFrames = 2;

// Best per-frame processor times of the runs of each benchmark in this process, in microseconds
// (0 until measured). Processor time of the whole process counts the streaming thread's work
// as well as the caller's, and the best run rather than the mean keeps other load on a shared
// machine out of the ratio.
double referenceMicros = 0;
double pipelineMicros = 0;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void keepBest(double& best, double seconds, long frames) {
    const double micros = seconds * 1e6 / double(frames);
    if (best == 0 || micros < best) best = micros;
}

void reference(benchmark::State& state) {
    TestPatternGenerator pattern(kWidth, kHeight, true);
    std::vector<std::vector<uint8_t>> frames(kDistinctFrames, std::vector<uint8_t>(pattern.yuyvSize()));
    for (int i = 0; i < kDistinctFrames; ++i) pattern.renderYuyv(uint64_t(i), frames[i].data(), frames[i].size());
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 4);
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("libswscale has no context for YUYV -> BGRA");
        return;
    }
    long converted = 0;
    for (auto _ : state) {
        const double begin = processSeconds();
        for (long n = 0; n < kFramesPerRun; ++n) {
            const uint8_t* src[4] = {frames[size_t(n % kDistinctFrames)].data()};
            const int srcStride[4] = {kWidth * 2};
            uint8_t* dst[4] = {rgb.data()};
            const int dstStride[4] = {kWidth * 4};
            sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
            benchmark::DoNotOptimize(rgb.data());
        }
        keepBest(referenceMicros, processSeconds() - begin, kFramesPerRun);
        converted += kFramesPerRun;
    }
    sws_freeContext(sws);
    state.counters["best_cpu_us_per_frame"] = referenceMicros;
    state.counters["frames"] = double(converted);
}

ComPtr<IPin> pinOf(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

void pipeline(benchmark::State& state) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, converter, renderer;
    if (FAILED(createInstance(CLSID_FilterGraph, graph)) || FAILED(CTestPatternSource::Create(true, source.put())) ||
        FAILED(createInstance(CLSID_Colour, converter)) || FAILED(createInstance(CLSID_NullRenderer, renderer))) {
        state.SkipWithError("cannot create the graph or its filters");
        return;
    }
    ComPtr<IAMStreamConfig> config;
    pinOf(source.get(), "Capture").as(config);
    CMediaType yuyv;
    makeVideoMediaType(MEDIASUBTYPE_YUYV, kWidth, kHeight, 333333, &yuyv);
    CMediaType rgb32;
    makeVideoMediaType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 333333, &rgb32);
    if (!config || FAILED(config->SetFormat(&yuyv)) || FAILED(graph->AddFilter(source.get(), "Test Pattern")) ||
        FAILED(graph->AddFilter(converter.get(), "Color Space Converter")) ||
        FAILED(graph->AddFilter(renderer.get(), "Null Renderer")) ||
        FAILED(graph->ConnectDirect(pinOf(source.get(), "Capture").get(), pinOf(converter.get(), "Input").get(),
                                    nullptr)) ||
        FAILED(
            graph->ConnectDirect(pinOf(converter.get(), "Output").get(), pinOf(renderer.get(), "In").get(), &rgb32))) {
        state.SkipWithError("cannot build source -> converter -> renderer");
        return;
    }
    auto* counter = dynamic_cast<CBaseRenderer*>(renderer.get());
    ComPtr<IMediaFilter> graphFilter = graph.as<IMediaFilter>();
    ComPtr<IMediaControl> control = graph.as<IMediaControl>();
    if (!counter || !graphFilter || !control || FAILED(graphFilter->SetSyncSource(nullptr))) {
        state.SkipWithError("the graph offers no control without a clock");
        return;
    }

    long rendered = 0;
    for (auto _ : state) {
        const double begin = processSeconds();
        if (FAILED(control->Run())) {
            state.SkipWithError("the graph does not run");
            return;
        }
        // The renderer counts from the start of each run; nothing waits on a clock, so frames
        // flow as fast as the source, converter and renderer handle them.
        while (counter->RenderedCount() < kFramesPerRun) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const long done = counter->RenderedCount();
        keepBest(pipelineMicros, processSeconds() - begin, done);
        control->Stop();
        rendered += done;
    }
    state.counters["best_cpu_us_per_frame"] = pipelineMicros;
    state.counters["frames"] = double(rendered);
    if (referenceMicros > 0) state.counters["ratio_to_reference"] = pipelineMicros / referenceMicros;
}

}  // namespace

BENCHMARK(reference)
    ->Name("swscale_yuyv_to_rgb32_640x480")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK(pipeline)
    ->Name("graph_pattern_converter_nullrenderer_640x480")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (referenceMicros > 0 && pipelineMicros > 0) {
        std::printf("best processor time per frame: pipeline %.1f us, reference %.1f us\n", pipelineMicros,
                    referenceMicros);
        std::printf("ratio: %.2f (goal <= 1.15)\n", pipelineMicros / referenceMicros);
    }
    return 0;
}
