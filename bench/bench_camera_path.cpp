// The whole path of one camera against the ffmpeg command line doing the encoding alone.
//
// camera_path: a capture object on the moving test pattern (YUYV 640x480, live at 25 fps) builds
// its graph as the station does — colour converter, video detector, Smart Tee, the Qt video
// renderer in a panel on the offscreen platform, and the ASF writer with a file sink — and records
// for a while; the process's processor time per frame that entered the writer is measured.
// ffmpeg_cli: the same YUYV frames (rendered by the same pattern generator into a raw file first)
// encoded by `ffmpeg` to WMV 8 in ASF at the same bit rate, key-frame distance and frame rate; the
// child's processor time per frame is measured (its start-up included, as a command line's is).
// nine_cameras: nine such capture objects running and recording at once; the resident memory of
// the process (VmRSS) before and while they run.
//
// Processor time rather than wall time: the camera runs in real time, so its wall time says
// nothing; what it costs the machine per frame is what the goal (at most 1.3 x ffmpeg) is about.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/uKvAsfCap.h"
#include "app/slots/uVideoWindow.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/filters/TestPattern.h"
#include "platform/media/qt/QtVideoRenderer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 25;
constexpr int kVideoBps = 1436000;
constexpr int kKeyFrameSeconds = 5;
constexpr int kRecordSeconds = 10;
constexpr int kCameras = 9;

// A recording profile of the station's form: WMA 2 audio (stream 1, removed by the capture object
// when the camera has no sound) and WMV 8 video (stream 2) at the camera's own size (0 x 0),
// 25 fps, 1.436 Mb/s, a key frame at least every 5 s.
std::string profileXml() {
    char xml[4096];
    std::snprintf(
        xml, sizeof xml,
        "<profile version=\"589824\" storageformat=\"1\" name=\"bench\" description=\"bench\">\n"
        "  <streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\"\n"
        "                streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"64000\" bufferwindow=\"5000\"\n"
        "                reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"pl\">\n"
        "    <wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\"\n"
        "                 btemporalcompression=\"0\" lsamplesize=\"371\">\n"
        "      <waveformatex wFormatTag=\"353\" nChannels=\"2\" nSamplesPerSec=\"44100\" nAvgBytesPerSec=\"8000\"\n"
        "                    nBlockAlign=\"371\" wBitsPerSample=\"16\" codecdata=\"008800000F0000000000\"/>\n"
        "    </wmmediatype>\n"
        "  </streamconfig>\n"
        "  <streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\"\n"
        "                streamname=\"Video Stream\" inputname=\"Video409\" bitrate=\"%d\" bufferwindow=\"5000\"\n"
        "                reliabletransport=\"0\" decodercomplexity=\"AU\" rfc1766langid=\"pl\">\n"
        "    <videomediaprops maxkeyframespacing=\"%lld\" quality=\"85\"/>\n"
        "    <wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\"\n"
        "                 btemporalcompression=\"1\" lsamplesize=\"0\">\n"
        "      <videoinfoheader dwbitrate=\"%d\" dwbiterrorrate=\"0\" avgtimeperframe=\"%d\">\n"
        "        <rcsource left=\"0\" top=\"0\" right=\"0\" bottom=\"0\"/>\n"
        "        <rctarget left=\"0\" top=\"0\" right=\"0\" bottom=\"0\"/>\n"
        "        <bitmapinfoheader biwidth=\"0\" biheight=\"0\" biplanes=\"1\" bibitcount=\"24\"\n"
        "                          bicompression=\"WMV2\" bisizeimage=\"0\" bixpelspermeter=\"0\"\n"
        "                          biypelspermeter=\"0\" biclrused=\"0\" biclrimportant=\"0\"/>\n"
        "      </videoinfoheader>\n"
        "    </wmmediatype>\n"
        "  </streamconfig>\n"
        "</profile>\n",
        kVideoBps, 10000000LL * kKeyFrameSeconds, kVideoBps, 10000000 / kFps);
    return xml;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Runs the event loop for `ms` (the graph events and timer ticks of the capture objects).
void runEventLoop(int ms) {
    QTimer::singleShot(ms, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// Bench state shared by the benchmarks and the summary (main thread only).
struct Results {
    std::string folder;    // recordings and the raw file
    double pathCpuUs = 0;  // camera path: processor time per written frame
    long pathFrames = 0;
    double ffmpegCpuUs = 0;  // ffmpeg: child processor time per frame
    long ffmpegFrames = 0;
    long rssBeforeKiB = 0, rssNineKiB = 0;
    long nineFrames = 0;
} g;

TKvAsfPtr<TKvAsfCap> startCamera(int cameraNo, QWidget* panel, const std::string& folder) {
    auto cap = makeKvAsf<TKvAsfCap>(cameraNo, true, false);
    cap->SetOnLog([](TKvAsfBase*, int level, const std::string& msg) {
        if (level >= 3000) std::fprintf(stderr, "camera log %d: %s\n", level, msg.c_str());
    });
    showVideoWindow(cap->Renderer().get(), panel, 0);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "640x480 YUYV", "");
    cap->SetFrameRate(kFps);
    cap->SetRecordToFile(true);
    cap->SetOutputFolder(folder);
    cap->SetProfileText(profileXml());
    cap->SetState(2);
    return cap;
}

void camera_path(benchmark::State& state) {
    for (auto _ : state) {
        const std::string folder = g.folder + "/path";
        QDir().mkpath(QString::fromStdString(folder));
        QWidget panel;
        panel.resize(kWidth / 2, kHeight / 2);
        panel.show();
        try {
            auto cap = startCamera(1, &panel, folder);
            runEventLoop(1000);  // past the start-up
            const uint64_t frames0 = cap->VideoBuffersPassed();
            const double cpu0 = processSeconds();
            runEventLoop(kRecordSeconds * 1000);
            const double cpu = processSeconds() - cpu0;
            const uint64_t frames = cap->VideoBuffersPassed() - frames0;
            cap->SetState(0);
            g.pathFrames = long(frames);
            g.pathCpuUs = frames ? cpu * 1e6 / double(frames) : 0;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["cpu_us_per_frame"] = g.pathCpuUs;
    state.counters["frames"] = double(g.pathFrames);
}

void ffmpeg_cli(benchmark::State& state) {
    const long frames = long(kRecordSeconds) * kFps;
    const std::string raw = g.folder + "/frames.yuyv";
    {
        TestPatternGenerator pattern(kWidth, kHeight, true);
        std::vector<uint8_t> frame(pattern.yuyvSize());
        std::ofstream out(raw, std::ios::binary);
        for (long i = 0; i < frames; ++i) {
            pattern.renderYuyv(uint64_t(i), frame.data(), frame.size());
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
    }
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string bps = std::to_string(kVideoBps);
    const std::string gop = std::to_string(kFps * kKeyFrameSeconds);
    const std::string rate = std::to_string(kFps);
    const std::string output = g.folder + "/ffmpeg.wmv";
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            // The writer's encoder settings: one thread, no B-frames, bilinear scaling to 4:2:0.
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size.c_str(),
                   "-r", rate.c_str(), "-i", raw.c_str(), "-sws_flags", "bilinear", "-threads", "1", "-c:v", "wmv2",
                   "-b:v", bps.c_str(), "-g", gop.c_str(), "-bf", "0", "-f", "asf", output.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        g.ffmpegFrames = frames;
        g.ffmpegCpuUs = cpu * 1e6 / double(frames);
    }
    state.counters["cpu_us_per_frame"] = g.ffmpegCpuUs;
    state.counters["frames"] = double(g.ffmpegFrames);
}

void nine_cameras(benchmark::State& state) {
    for (auto _ : state) {
        runEventLoop(200);
        g.rssBeforeKiB = residentKiB();
        std::vector<std::unique_ptr<QWidget>> panels;
        std::vector<TKvAsfPtr<TKvAsfCap>> cameras;
        try {
            for (int i = 1; i <= kCameras; ++i) {
                const std::string folder = g.folder + "/nine/" + std::to_string(i);
                QDir().mkpath(QString::fromStdString(folder));
                panels.push_back(std::make_unique<QWidget>());
                panels.back()->resize(kWidth / 3, kHeight / 3);
                panels.back()->show();
                cameras.push_back(startCamera(i, panels.back().get(), folder));
            }
            runEventLoop(5000);
            g.rssNineKiB = residentKiB();
            g.nineFrames = 0;
            for (auto& cap : cameras) g.nineFrames += long(cap->VideoBuffersPassed());
            for (auto& cap : cameras) cap->SetState(0);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["rss_MiB"] = double(g.rssNineKiB) / 1024.0;
    state.counters["rss_before_MiB"] = double(g.rssBeforeKiB) / 1024.0;
}

BENCHMARK(camera_path)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpeg_cli)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(nine_cameras)->Iterations(1)->Unit(benchmark::kMillisecond);

// The detector module as built next to this program (build/bench -> build/filters/detectors).
std::string builtModule(const char* name) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).dir().absoluteFilePath(QStringLiteral("../filters/detectors/") + name).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    // The registry store and data folders of this run live in a temporary folder.
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    const std::string base = root.path().toStdString();
    QDir().mkpath(root.path() + "/common");
    QDir().mkpath(root.path() + "/user");
    QDir().mkpath(root.path() + "/work");
    setenv("KAVRO_COMMON_APPDATA", (base + "/common").c_str(), 1);
    setenv("KAVRO_USER_CONFIG", (base + "/user").c_str(), 1);
    g.folder = base + "/work";

    QApplication app(argc, argv);
    registerQtVideoRenderers();
    const std::string module = builtModule("KavroCCTVVF.so");
    if (registerModule(module) != S_OK) {
        std::fprintf(stderr, "cannot register %s: %s\n", module.c_str(), lastModuleError().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nCamera path, %dx%d YUYV at %d fps, WMV 8 at %d b/s (processor time per frame):\n", kWidth, kHeight,
                kFps, kVideoBps);
    std::printf(
        "  camera path (pattern -> converter -> detector -> Smart Tee -> Qt renderer + writer + file): "
        "%8.1f us  (%ld frames)\n",
        g.pathCpuUs, g.pathFrames);
    std::printf(
        "  ffmpeg command line (raw YUYV -> wmv2 -> asf file):                                      "
        "%8.1f us  (%ld frames)\n",
        g.ffmpegCpuUs, g.ffmpegFrames);
    if (g.pathCpuUs > 0 && g.ffmpegCpuUs > 0)
        std::printf("  ratio camera path / ffmpeg: %.2f  (goal <= 1.30: %s)\n", g.pathCpuUs / g.ffmpegCpuUs,
                    g.pathCpuUs / g.ffmpegCpuUs <= 1.3 ? "met" : "NOT met");
    std::printf(
        "Nine running cameras: VmRSS %.1f MiB (%.1f MiB before them, %.1f MiB per camera), %ld frames "
        "written in 5 s\n",
        double(g.rssNineKiB) / 1024.0, double(g.rssBeforeKiB) / 1024.0,
        double(g.rssNineKiB - g.rssBeforeKiB) / 1024.0 / kCameras, g.nineFrames);
    return 0;
}
