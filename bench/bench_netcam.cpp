// Motion-JPEG 640x480 through the network camera downloader: pictures decoded per second on its
// stream thread (HTTP reading over loopback, frame extraction, decoding) against libjpeg-turbo
// decoding the same pictures alone. Prints the ratio alone / downloader (goal: at most 1.2).
// Also the decoder's cost per layout: 24-bit, I420 straight from the JPEG's 4:2:0 planes, and
// I420 through 24-bit pixels (libyuv); prints the ratios of their times.
//
// The camera is a small server in this process that sends one endless multipart answer per
// connection as fast as the socket takes it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filters/netcam/JpegPicture.h"
#include "filters/netcam/PictureLayout.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A few different 640x480 pictures (moving gradient and blocks), quality 80.
const std::vector<std::vector<uint8_t>>& pictures() {
    static const std::vector<std::vector<uint8_t>> list = [] {
        std::vector<std::vector<uint8_t>> out;
        tjhandle tj = tjInitCompress();
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        for (int n = 0; n < 8; ++n) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
                    p[0] = uint8_t(x + n * 16);
                    p[1] = uint8_t(y * 2 - n * 8);
                    p[2] = uint8_t(((x / 40 + y / 40 + n) % 2) * 200);
                }
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0);
            out.emplace_back(jpeg, jpeg + size);
            tjFree(jpeg);
        }
        tjDestroy(tj);
        return out;
    }();
    return list;
}

// The in-process camera: every connection gets the multipart stream until it goes away.
class StreamServer {
public:
    StreamServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 16);
        for (const auto& jpeg : pictures()) {
            std::string head =
                "--kavro\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
            std::vector<uint8_t> part(head.begin(), head.end());
            part.insert(part.end(), jpeg.begin(), jpeg.end());
            part.push_back('\r');
            part.push_back('\n');
            parts_.push_back(std::move(part));
        }
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~StreamServer() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        acceptor_.join();
        for (std::thread& t : clients_) t.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/video.mjpg"; }

private:
    void acceptLoop() {
        while (!stop_) {
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            clients_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                close(fd);
                return;
            }
            request.append(buf, size_t(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=kavro\r\n\r\n";
        bool ok = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        for (size_t n = 0; ok && !stop_; ++n) {
            const auto& part = parts_[n % parts_.size()];
            ok = send(fd, part.data(), part.size(), MSG_NOSIGNAL) == ssize_t(part.size());
        }
        close(fd);
    }

    int listen_ = -1;
    int port_ = 0;
    std::vector<std::vector<uint8_t>> parts_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> clients_;  // acceptor thread only, joined after it
};

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_TurboJpegAlone(benchmark::State& state) {
    tjhandle tj = tjInitDecompress();
    const size_t stride = (size_t(kWidth) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> out(stride * kHeight);
    size_t n = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const auto& jpeg = pictures()[n++ % pictures().size()];
        tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), kWidth, int(stride), kHeight, TJPF_BGR,
                      TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["cpu_us_per_picture"] = (processCpuSeconds() - cpuBefore) * 1e6 / double(state.iterations());
}

void BM_DownloaderStream(benchmark::State& state) {
    StreamServer server;
    TKavroCCTVNSFDownloader downloader(nullptr);
    int32_t w = 0, h = 0;
    downloader.Configure(server.url(), "", "", w, h, false);  // detection finds the stream
    TBitmap24 picture;
    while (!downloader.GetPicture(picture)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint64_t counted = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        // One iteration = a quarter second of the stream thread's work; this thread only sleeps,
        // so that it takes no processor time from the stream.
        const auto start = std::chrono::steady_clock::now();
        const uint64_t before = downloader.decodedPictures();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        counted += downloader.decodedPictures() - before;
        cpuSeconds += processCpuSeconds() - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    downloader.Stop();
    state.SetItemsProcessed(int64_t(counted));
    state.counters["width"] = w;
    // Processor time of the whole process (stream thread and the camera's sending thread) per
    // picture, which the machine's other load does not move.
    state.counters["cpu_us_per_picture"] = counted ? cpuSeconds * 1e6 / double(counted) : 0;
}

// One 640x480 picture decoded per iteration: 0 = 24-bit, 1 = I420 from the JPEG's planes (the
// decoder's way for 4:2:0), 2 = I420 through 24-bit pixels converted by libyuv.
void BM_DecodeLayout(benchmark::State& state) {
    TJpegDecoder decoder;
    TBitmap24 picture;
    std::vector<uint8_t> planes(TBitmap24::i420SizeFor(kWidth, kHeight));
    const int way = int(state.range(0));
    size_t n = 0;
    for (auto _ : state) {
        const auto& jpeg = pictures()[n++ % pictures().size()];
        if (way == 1) {
            decoder.decode(jpeg.data(), jpeg.size(), picture, TPictureLayout::I420);
        } else {
            decoder.decode(jpeg.data(), jpeg.size(), picture);
            if (way == 2) rgb24ToI420(picture, planes.data());
        }
        benchmark::DoNotOptimize(picture.pixels.data());
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Medians of several runs: the machine's other work moves single runs by tens of percent.
BENCHMARK(BM_TurboJpegAlone)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeLayout)->Arg(0)->Arg(1)->Arg(2)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DownloaderStream)->UseManualTime()->Iterations(4)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the pictures-per-second of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    std::map<std::string, double> cpuPerPicture;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.aggregate_name == "median")
                rates[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    it->second.value;
            const auto cpu = run.counters.find("cpu_us_per_picture");
            if (cpu != run.counters.end() && run.aggregate_name == "median")
                cpuPerPicture[run.run_name.function_name] = cpu->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double alone = reporter.rates["BM_TurboJpegAlone"];
    const double through = reporter.rates["BM_DownloaderStream"];
    if (alone > 0 && through > 0)
        std::printf(
            "640x480 motion-JPEG pictures/s (medians): libjpeg-turbo alone %.1f, through the downloader %.1f, "
            "ratio %.3f (goal <= 1.2)\n",
            alone, through, alone / through);
    const double cpuAlone = reporter.cpuPerPicture["BM_TurboJpegAlone"];
    const double cpuThrough = reporter.cpuPerPicture["BM_DownloaderStream"];
    if (cpuAlone > 0 && cpuThrough > 0)
        std::printf(
            "processor time per picture (medians): alone %.0f us, through the downloader %.0f us, "
            "ratio %.3f\n",
            cpuAlone, cpuThrough, cpuThrough / cpuAlone);
    const double rgb = reporter.rates["BM_DecodeLayout/0"], planes = reporter.rates["BM_DecodeLayout/1"],
                 viaRgb = reporter.rates["BM_DecodeLayout/2"];
    if (rgb > 0 && planes > 0 && viaRgb > 0)
        std::printf(
            "640x480 4:2:0 JPEG decode, time per picture (medians): 24-bit %.0f us, I420 from planes %.0f us, "
            "I420 through 24-bit %.0f us; ratio 24-bit / I420 from planes %.3f, I420 through 24-bit / from planes "
            "%.3f\n",
            1e6 / rgb, 1e6 / planes, 1e6 / viaRgb, planes / rgb, planes / viaRgb);
    benchmark::Shutdown();
    return 0;
}
